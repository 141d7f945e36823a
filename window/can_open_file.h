// The open probe: whether a chosen file can be opened for reading, asked before it is loaded.
#pragma once

#include <string>

namespace modMain {

// True for an existing regular file (links followed) that may be read, whatever its name holds
// ("*" and "?" included); a directory, pipe or device is no INI file and could stall the read.
// Shows nothing.
bool Can_Open_File(const std::string& path);

}  // namespace modMain

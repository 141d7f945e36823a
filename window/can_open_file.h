// The open probe: whether a chosen file can be opened for reading, asked before it is loaded.
#pragma once

#include <string>

namespace velmora::window {

// True for an existing regular file (links followed) that may be read, whatever its name holds
// ("*" and "?" included); a directory, pipe or device is no INI file and could stall the read.
// Shows nothing.
bool Can_Open_File(const std::string& path);

}  // namespace velmora::window

namespace velmora::window {

// Why the probe refuses the file, for the user (its name shown escaped); empty when it opens.
std::string cannotOpenReason(const std::string& path);

}  // namespace velmora::window

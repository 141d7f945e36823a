// The open probe: whether a chosen file can be opened for reading, asked before it is loaded.
#pragma once

#include <string>

namespace velmora::window {

// What the probe found: true when the file opens, else why not, for the user.
struct OpenProbe {
    std::string refusal;  // the file's name shown escaped; empty when it opens
    explicit operator bool() const { return refusal.empty(); }
};

// True for an existing regular file (links followed) that may be read, whatever its name holds
// ("*" and "?" included); a directory, pipe or device is no INI file and could stall the read.
// Shows nothing.
OpenProbe Can_Open_File(const std::string& path);

}  // namespace velmora::window

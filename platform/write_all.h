// Writing a whole buffer to a file descriptor: write(2) may take less than it is given, or be
// interrupted, and every caller needs all of it.
#pragma once

#include <string_view>

namespace velmora::platform {

// Writes every byte, going on after an interrupted or partial write; false on failure with errno
// set.
bool writeAll(int fd, std::string_view bytes);

}  // namespace velmora::platform

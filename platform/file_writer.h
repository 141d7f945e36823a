// The one writer of the program's files. The kernel opens the target, as for a shell
// redirection, so that permissions and link protections apply; then a regular file is replaced
// whole or, where a replacement would change what the user has, rewritten in place with its old
// content restorable; a pipe or device is written as it stands. No temporary file outlives a
// save, also one ended by a signal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Writes the bytes to path. Throws Error (errno) on failure; the message says when the failure
// may have left the file damaged, otherwise the file is as it was.
void saveFile(const std::string& path, std::string_view bytes);

// The same, for content produced in pieces: write(fd) writes all of it to fd (not the target
// itself, perhaps) and returns false on failure with errno set.
void saveFileWith(const std::string& path, const std::function<bool(int fd)>& write);

}  // namespace velmora::platform

// Writing a whole buffer to a file descriptor: write(2) may take less than it is given, or be
// interrupted, and every caller needs all of it.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace velmora::platform {

// Writes every byte, going on after an interrupted or partial write; false on failure with errno
// set.
bool writeAll(int fd, std::string_view bytes);

// Copies the bytes of the file open at `from`, from offset `at` up to `end` (its end where end
// is -1), to `to` at its own offset: in the kernel between two files, else read and written, as
// for a pipe. False on failure with errno set; a file shorter than end is an error (EIO).
bool copyBytes(int from, off_t at, off_t end, int to);

// Starts the disk on bytes just written, so that the sync that ends a save waits for little; a
// pipe or a file in memory takes none of it, which changes nothing.
void startWriteback(int fd, off_t from, off_t length);

}  // namespace velmora::platform

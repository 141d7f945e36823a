// Reading whole files: opened without waiting, regular files only, and decoded as text, or
// refused as none.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"

namespace velmora::platform {

// Opens a file for reading. The open never waits (a FIFO without a writer, a device) and only a
// regular file is taken: a FIFO, device or folder is an Error that names what it is, like every
// failure to open (errno: ENOENT, EACCES, ...).
UniqueFd openForReading(const std::string& path);

// The file's bytes, opened as openForReading does; throws Error (errno) when it cannot be read.
std::string readFileBytes(const std::string& path);

// The bytes from an open file's position to its end; st is its fstat, for the size to expect.
std::string readRest(int fd, const struct stat& st, const std::string& path);

// Throws the Error that says the file read from path is no text file, when it is not.
void requireText(const DecodedText& decoded, const std::string& path);

// The file's text, decoded; throws Error when it cannot be read or is no text (holds NUL bytes
// in none of the encodings that have them).
DecodedText readTextFile(const std::string& path);

// The refusal of a file that holds NUL bytes, the first on the given line.
Error notATextFile(const std::string& path, size_t nulLine);

}  // namespace velmora::platform

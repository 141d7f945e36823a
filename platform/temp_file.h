// The temporary directory and new temporary files in it, for the working documents.
#pragma once

#include <string>

namespace velmora::platform {

// The temporary directory, ending in "/": TMPDIR when set, else /tmp. Returns its length.
size_t GetTempPath(std::string& buffer);

// Creates a new, empty file in dir whose name begins with prefix; never an existing name, also
// when another process creates files at the same moment. Puts its full path into path and returns
// a value other than 0; returns 0 when no file can be made (the directory is missing or read-only).
unsigned GetTempFileName(const std::string& dir, const std::string& prefix, std::string& path);

}  // namespace velmora::platform

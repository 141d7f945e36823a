// The temporary directory and new temporary files in it, for the working documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The temporary directory, ending in "/": TMPDIR when set, else /tmp.
std::string temporaryDirectory();

// A new, empty file in dir whose name begins with prefix, readable by its owner only; never an
// existing name, also when another process makes files at the same moment. Its path, or nothing
// when no file can be made there (a folder missing or read-only).
std::optional<std::string> createTemporaryFile(const std::string& dir, std::string_view prefix);

}  // namespace velmora::platform

// A file name or other outside text as it may stand inside a message: it can neither add lines
// nor turn the message's text around.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// Control characters (C0, DEL, C1), line and paragraph separators and bidirectional controls
// shown escaped (\n, \t, \x1B, \u202E); bytes that are not UTF-8 as \xFF. Everything else as is.
std::string displayName(std::string_view name);

}  // namespace velmora::platform

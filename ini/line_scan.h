// The trimming of an INI line's parts; the lines themselves are split by the line rule
// (platform/text_lines.h).
#pragma once

#include <string_view>

namespace velmora::ini {

// The text with spaces (U+0020 only) removed at both ends.
std::string_view trimSpaces(std::string_view s);

}  // namespace velmora::ini

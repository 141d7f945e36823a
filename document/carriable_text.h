// What text an XML document can carry and load again, checked before it is written.
#pragma once

#include <string_view>

namespace velmora::xml {

// Throws Error kErrBadText for text that is not valid UTF-8, holds a character XML 1.0 cannot
// carry, or is longer than the parser loads in one text.
void requireCarriableText(std::string_view text);

}  // namespace velmora::xml

// The converter's first pass over the INI file: what the document will hold, counted before its
// first byte is written, and every reason why the file cannot become one.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/text_codec.h"

namespace velmora::ini {
class IniSource;
}

namespace velmora::conversion {

// A section whose Keys are written as they are read, since they are too many to hold until its
// Count is known.
struct LargeSection {
    size_t index;  // 0-based, in file order
    size_t keys;
};

struct Survey {
    velmora::platform::Encoding encoding = velmora::platform::Encoding::Utf8;  // as decoded
    size_t sections = 0;
    std::vector<LargeSection> large;  // in file order
};

// The most bytes of names and values a section is held with until its end.
inline constexpr size_t kHeldSectionBytes = 256 * 1024;

// Throws the Error that refuses the file, as the tree of the document would: a file that cannot
// be read or holds NUL bytes, then, in file order, a name or entry that holds a character XML
// cannot carry or a name or value too long to be loaded again.
Survey surveyIni(velmora::ini::IniSource& source);

// The refusal of a line holding a character XML cannot carry.
velmora::Error uncarriableLine(size_t line);

// The failure of a conversion whose INI file no longer holds what the survey counted.
velmora::Error changedMeanwhile();

}  // namespace velmora::conversion

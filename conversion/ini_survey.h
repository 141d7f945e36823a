// The converter's first pass over the INI file: what the document will hold, counted before its
// first byte is written, and every reason why the file cannot become one.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/progress.h"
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

// The most bytes of entries (from each name's start to its value's end) a section is held with
// until its end.
inline constexpr size_t kHeldSectionBytes = size_t{256} * 1024;

// Throws the Error that refuses the file, as the tree of the document would: a file that cannot
// be read or holds NUL bytes, then, in file order, a name or entry that holds a character XML
// cannot carry or a name or value too long to be loaded again. Nothing when the progress asked
// for a stop. A file whose every piece is free of characters XML cannot carry and whose lines
// are no longer than a name or value may be is counted from the ends of its lines alone; any
// other is read as surveyEveryLine reads it.
std::optional<Survey> surveyIni(velmora::ini::IniSource& source,
                                velmora::platform::Progress progress = {});

// The same survey, from every line taken apart as the document's writer takes it, decoded as
// encoding says first (a file that is not UTF-8 is then read as Windows-1252).
std::optional<Survey> surveyEveryLine(velmora::ini::IniSource& source,
                                      velmora::platform::Encoding encoding,
                                      velmora::platform::Progress progress = {});

// The refusal of a line holding a character XML cannot carry.
velmora::Error uncarriableLine(size_t line);

// The failure of a conversion whose INI file no longer holds what the survey counted.
velmora::Error changedMeanwhile();

}  // namespace velmora::conversion

// The lines of an INI text by the line rule (platform/text_lines.h), as the bytes they are in its
// encoding and with their offsets, read in pieces so that the text is never held whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ini/text_layout.h"
#include "platform/text_lines.h"
#include "platform/text_units.h"

namespace velmora::ini {

struct RawLine {
    size_t number = 0;      // 1-based
    size_t offset = 0;      // of its first byte in the text
    std::string_view text;  // without the line end; an overlong line's first bytes only
    std::string_view end;   // empty for a last line without one
    size_t length = 0;      // of the text, overlong or not
    bool overlong = false;  // longer than the reader holds
};

// The most bytes of one line held whole: a name and a value as long as the converter takes,
// four bytes a character, with room for the blanks around them.
inline constexpr size_t kLongestLine = size_t{128} << 20;

class RawLineReader {
  public:
    RawLineReader(const ByteSource& bytes, const TextLayout& layout, size_t longest = kLongestLine);

    // The next line, valid until the next call; none after the last.
    std::optional<RawLine> next();

  private:
    bool fill();  // reads the next piece after what is held; false at the end
    std::optional<platform::Line> lineAt(size_t from) const;
    RawLine skipOverlong(size_t from);

    const ByteSource& bytes_;
    const TextLayout& layout_;
    platform::UnitForm form_;
    size_t longest_;
    std::string held_;  // the bytes from heldAt_ on
    size_t heldAt_ = 0;
    size_t pos_ = 0;  // in held_, of the next line
    size_t number_ = 1;
    std::string head_;  // an overlong line's first bytes
    std::string end_;   // an overlong line's line end
};

}  // namespace velmora::ini

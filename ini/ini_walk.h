// An INI text's lines as the converter reads them, one after another: a section header, an
// entry of a section, or another line (blank, comment, or above the first header), with the
// decoded name and value and where the value's bytes lie, so that an edit can change those
// bytes alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ini/raw_lines.h"
#include "ini/text_layout.h"

namespace velmora::ini {

class ByteSource;

enum class LineRole { Other, Header, Entry };

struct IniLine {
    RawLine raw;
    LineRole role = LineRole::Other;
    std::string name;   // a header's name or an entry's key
    std::string value;  // an entry's value
    // Of an entry, as offsets into raw.text: the key's end, the value's start and end (the line's
    // trailing blanks begin there), and whether it has "=".
    size_t keyEnd = 0;
    size_t valueStart = 0;
    size_t valueEnd = 0;
    bool hasEquals = false;
};

class IniWalker {
  public:
    // path names the file in messages.
    IniWalker(const ByteSource& bytes, const TextLayout& layout, std::string path,
              size_t longest = kLongestLine);

    // The next line, valid until the next call of next or peek; none after the last. Throws
    // Error for a header or entry longer than the walker holds.
    const IniLine* next();
    // The line that next will give, which it then gives without reading on; a line given before
    // is no longer valid.
    const IniLine* peek();

    const TextLayout& layout() const { return layout_; }
    const std::string& path() const { return path_; }
    // Of the last line read: its line end and its number (0 when there was none).
    const std::string& lastLineEnd() const { return lastEnd_; }
    size_t lastLine() const { return lastLine_; }

  private:
    bool read();
    void classify();
    size_t rawOffset(std::string_view text, size_t offset) const;

    const TextLayout& layout_;
    std::string path_;
    RawLineReader lines_;
    IniLine line_;
    bool have_ = false;  // line_ is read and not yet given
    bool ended_ = false;
    bool inSection_ = false;
    std::string decoded_;
    std::string lastEnd_;
    size_t lastLine_ = 0;
};

}  // namespace velmora::ini

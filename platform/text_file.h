// Reading whole files and scanning their lines: a line ends at CR LF, a lone CR or a lone LF; a
// last line without a line end is still a line; an empty text has no lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace velmora::platform {

// The file's bytes; throws Error (errno) when it cannot be opened or read, or is a directory.
std::string readFileBytes(const std::string& path);

// The file's text, decoded.
DecodedText readTextFile(const std::string& path);

class LineScanner {
  public:
    explicit LineScanner(std::string_view text) : text_(text) {}
    // The next line without its line end; false at the end of the text.
    bool next(std::string_view& line);

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Each line of the text followed by lineEnd, built in one piece.
std::string withLineEnds(std::string_view text, std::string_view lineEnd);

// The text with spaces (U+0020 only) removed at both ends.
std::string_view trimSpaces(std::string_view s);

}  // namespace velmora::platform

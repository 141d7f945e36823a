// The lines of an INI text decoded as the converter decodes them, in UTF-8, read in pieces: what
// a diff of the file shows.
#pragma once

#include <optional>

#include "ini/raw_lines.h"
#include "ini/text_layout.h"
#include "platform/unified_diff.h"

namespace velmora::ini {

class ByteSource;

class DecodedLines : public platform::LineSource {
  public:
    // The layout is read from bytes, which must stay as they are while the lines are read.
    DecodedLines(const ByteSource& bytes, const std::string& path);
    std::optional<platform::DiffLine> next() override;

  private:
    TextLayout layout_;
    RawLineReader reader_;
};

}  // namespace velmora::ini

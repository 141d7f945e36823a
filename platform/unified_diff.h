// Two texts' lines compared in step and their differences written as "diff -u" writes them:
// hunks with context, merged where their context meets. Lines are read as they are needed, so
// that files of any size are compared in bounded memory; a change is resynchronised within a
// window of lines, and one that no window resynchronises is shown as lines replaced.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace velmora::platform {

struct DiffLine {
    std::string text;   // without its line end
    bool ended = true;  // false for a last line without a line end
    bool operator==(const DiffLine&) const = default;
};

class LineSource {
  public:
    virtual ~LineSource() = default;
    // The next line; none after the last.
    virtual std::optional<DiffLine> next() = 0;
};

// The lines of a text held in memory, split at LF; a CR before the LF is part of the line end.
class TextLineSource : public LineSource {
  public:
    explicit TextLineSource(std::string_view text) : text_(text) {}
    std::optional<DiffLine> next() override;

  private:
    std::string_view text_;
    size_t at_ = 0;
};

struct DiffNames {
    std::string before;
    std::string after;
};

// Writes the differences of before and after to out, with context lines of context around each
// change; nothing when they have the same lines. Returns whether they differ.
bool writeUnifiedDiff(LineSource& before, LineSource& after, const DiffNames& names,
                      std::ostream& out, size_t context = 3);

}  // namespace velmora::platform

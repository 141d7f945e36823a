// The line rule of every text the program reads and writes: a line ends at CR LF, a lone CR or a
// lone LF; a last line without a line end is still a line; an empty text has no lines. Whole
// texts, texts that come in pieces and the bytes of UTF-16 or UTF-32 text are split alike.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_units.h"

namespace velmora::platform {

// The first CR or LF from p on, or end; eight bytes at a time.
inline const char* findLineEnd(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        auto zeroBytes = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        for (uint64_t w; end - p >= 8; p += 8) {
            std::memcpy(&w, p, 8);
            // The lowest marked byte is exact: marks above it may be false.
            if (uint64_t m = zeroBytes(w ^ (0x0A * kOnes)) | zeroBytes(w ^ (0x0D * kOnes)))
                return p + std::countr_zero(m) / 8;
        }
    }
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}

// A line's content and its line end (empty for a last line without one).
struct Line {
    std::string_view text;
    std::string_view end;
};

// The lines of a whole text, one after another. Given the form of their code units, the bytes
// are UTF-16 or UTF-32 whose CR and LF units end lines; a tail shorter than a unit is content.
class LineScanner {
  public:
    explicit LineScanner(std::string_view text, UnitForm form = {}) : text_(text), form_(form) {}

    std::optional<Line> next() {
        const char* data = text_.data();
        const size_t n = text_.size();
        if (pos_ >= n)
            return std::nullopt;
        const bool bytes = form_.width == 1;
        const size_t stop =
            bytes ? static_cast<size_t>(findLineEnd(data + pos_, data + n) - data) : unitStop();
        size_t endLength = 0;
        if (stop < n && bytes)
            endLength = data[stop] == '\r' && stop + 1 < n && data[stop + 1] == '\n' ? 2 : 1;
        else if (stop < n)
            endLength = unitEndLength(stop);
        Line line{{data + pos_, stop - pos_}, {data + stop, endLength}};
        pos_ = stop + endLength;
        return line;
    }

  private:
    bool isUnit(size_t at, char32_t c) const { return unitAt(text_, form_, at / form_.width) == c; }
    size_t unitStop() const {
        size_t at = pos_;
        for (; at + form_.width <= text_.size(); at += form_.width)
            if (isUnit(at, '\r') || isUnit(at, '\n'))
                return at;
        return text_.size();
    }
    size_t unitEndLength(size_t at) const {
        const size_t w = form_.width;
        return isUnit(at, '\r') && at + 2 * w <= text_.size() && isUnit(at + w, '\n') ? 2 * w : w;
    }

    std::string_view text_;
    UnitForm form_;
    size_t pos_ = 0;
};

// Splits a text handed over in pieces, without holding it: each line reaches the sink as one or
// more parts, sink.part(bytes, line) and then sink.end(line), lines numbered from 1. A sink that
// takes sink.whole(bytes, line) is handed a line that lies whole within one piece that way
// instead, at once.
class LineSplitter {
  public:
    template <typename Sink>
    void feed(std::string_view text, Sink& sink);
    // The text has ended: a last line without a line end ends here.
    template <typename Sink>
    void finish(Sink& sink);
    size_t line() const { return line_; }

  private:
    size_t line_ = 1;
    bool open_ = false;     // the current line has begun
    bool afterCr_ = false;  // the last piece ended with a CR, which an LF would complete
};

template <typename Sink>
void LineSplitter::feed(std::string_view text, Sink& sink) {
    if (afterCr_ && !text.empty()) {
        afterCr_ = false;
        if (text.front() == '\n')
            text.remove_prefix(1);
    }
    LineScanner lines(text);
    while (std::optional<Line> l = lines.next()) {
        if constexpr (requires { sink.whole(l->text, line_); }) {
            if (!open_ && !l->end.empty()) {
                sink.whole(l->text, line_);
                ++line_;
                continue;
            }
        }
        if (!l->text.empty()) {
            sink.part(l->text, line_);
            open_ = true;
        }
        if (l->end.empty())
            return;
        sink.end(line_);
        ++line_;
        open_ = false;
    }
    // The text ends with a line end: a CR may be the first half of a CR LF.
    if (!text.empty())
        afterCr_ = text.back() == '\r';
}

template <typename Sink>
void LineSplitter::finish(Sink& sink) {
    if (open_)
        sink.end(line_);
    open_ = false;
}

// The 1-based line of the text on which the byte at offset lies.
size_t lineOf(std::string_view text, size_t offset);

// Each line of the text followed by lineEnd, built in one piece.
std::string withLineEnds(std::string_view text, std::string_view lineEnd);

}  // namespace velmora::platform

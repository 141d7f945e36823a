// The lines of an INI text: a line ends at CR LF, a lone CR or a lone LF; a last line without a
// line end is still a line; an empty text has no lines. Whole texts and texts that come in pieces
// are split alike.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::ini {

class LineScanner {
  public:
    explicit LineScanner(std::string_view text) : text_(text) {}
    // The next line without its line end; false at the end of the text.
    bool next(std::string_view& line);

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Splits a text handed over in pieces, without holding it: each line reaches the sink as one or
// more parts, sink.part(bytes, line) and then sink.end(line), lines numbered from 1.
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

template <typename Sink>
void LineSplitter::feed(std::string_view text, Sink& sink) {
    const char* p = text.data();
    const char* end = p + text.size();
    if (afterCr_ && p < end) {
        afterCr_ = false;
        if (*p == '\n')
            ++p;
    }
    while (p < end) {
        const char* stop = findLineEnd(p, end);
        if (stop > p) {
            sink.part(std::string_view(p, static_cast<size_t>(stop - p)), line_);
            open_ = true;
        }
        if (stop == end)
            return;
        sink.end(line_);
        ++line_;
        open_ = false;
        p = stop + 1;
        if (*stop == '\r') {
            if (p == end)
                afterCr_ = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

template <typename Sink>
void LineSplitter::finish(Sink& sink) {
    if (open_)
        sink.end(line_);
    open_ = false;
}

// The text with spaces (U+0020 only) removed at both ends.
std::string_view trimSpaces(std::string_view s);

// Each line of the text followed by lineEnd, built in one piece.
std::string withLineEnds(std::string_view text, std::string_view lineEnd);

}  // namespace velmora::ini

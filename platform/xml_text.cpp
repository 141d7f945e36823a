#include "platform/xml_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace velmora::platform {

namespace {

constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    t['&'] = t['<'] = t['>'] = t['\r'] = true;
    return t;
}();

// The escaped text, handed to out.put in runs: what needs no escape, then an escape, each
// escape a literal so that its copy is of a known length.
template <typename Out>
void escapeTextTo(std::string_view s, Out& out) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !kEscaped[static_cast<unsigned char>(*p)]) ++p;
        out.put(std::string_view(run, static_cast<size_t>(p - run)));
        if (p == end)
            break;
        switch (*p++) {
            case '&':
                out.put("&amp;");
                break;
            case '<':
                out.put("&lt;");
                break;
            case '>':
                out.put("&gt;");
                break;
            default:
                out.put("&#13;");
        }
    }
}

struct ToString {
    std::string& out;
    void put(std::string_view piece) { out.append(piece); }
};

char* escapeOne(char c, char* out) {
    auto put = [&](std::string_view e) {
        std::memcpy(out, e.data(), e.size());
        return out + e.size();
    };
    switch (c) {
        case '&':
            return put("&amp;");
        case '<':
            return put("&lt;");
        case '>':
            return put("&gt;");
        default:
            return put("&#13;");
    }
}

}  // namespace

char* escapeText(std::string_view s, char* out) {
    const char* p = s.data();
    const char* end = p + s.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        auto zeroBytes = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        for (uint64_t w; end - p >= 8;) {
            std::memcpy(&w, p, 8);
            // Eight bytes or more of text still to come take at least eight bytes of room, so
            // the whole word fits even where it holds a byte to escape.
            std::memcpy(out, &w, 8);
            // The lowest marked byte is exact: marks above it may be false.
            const uint64_t m = zeroBytes(w ^ ('&' * kOnes)) | zeroBytes(w ^ ('<' * kOnes)) |
                               zeroBytes(w ^ ('>' * kOnes)) | zeroBytes(w ^ ('\r' * kOnes));
            if (!m) {
                p += 8;
                out += 8;
                continue;
            }
            const auto k = static_cast<size_t>(std::countr_zero(m)) / 8;
            p += k;
            out = escapeOne(*p++, out + k);
        }
        // A tail of four to seven bytes in two words that overlap, which cover every byte of it.
        if (const auto rest = static_cast<size_t>(end - p); rest >= 4) {
            uint32_t head, tail;
            std::memcpy(&head, p, 4);
            std::memcpy(&tail, end - 4, 4);
            const uint64_t w = head | uint64_t{tail} << 32;
            if (!(zeroBytes(w ^ ('&' * kOnes)) | zeroBytes(w ^ ('<' * kOnes)) |
                  zeroBytes(w ^ ('>' * kOnes)) | zeroBytes(w ^ ('\r' * kOnes)))) {
                std::memcpy(out, &head, 4);
                std::memcpy(out + rest - 4, &tail, 4);
                return out + rest;
            }
        }
    }
    for (; p < end; ++p) {
        if (kEscaped[static_cast<unsigned char>(*p)])
            out = escapeOne(*p, out);
        else
            *out++ = *p;
    }
    return out;
}

void appendEscapedText(std::string& out, std::string_view s) {
    ToString to{out};
    escapeTextTo(s, to);
}

}  // namespace velmora::platform

#include "platform/xml_text.h"

#include <array>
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

struct ToBytes {
    char* at;
    void put(std::string_view piece) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
};

struct ToString {
    std::string& out;
    void put(std::string_view piece) { out.append(piece); }
};

}  // namespace

char* escapeText(std::string_view s, char* out) {
    ToBytes to{out};
    escapeTextTo(s, to);
    return to.at;
}

void appendEscapedText(std::string& out, std::string_view s) {
    ToString to{out};
    escapeTextTo(s, to);
}

}  // namespace velmora::platform

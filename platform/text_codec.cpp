#include "platform/text_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace velmora::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kCtrlZ = 0x1A;

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 control of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t cp1252ToUnicode(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b;
}

int unicodeToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == cp)
            return static_cast<int>(0x80 + i);
    return -1;
}

std::string_view detectLineEnd(std::string_view text) {
    size_t p = text.find_first_of("\r\n");
    if (p == std::string_view::npos)
        return "\r\n";
    if (text[p] == '\n')
        return "\n";
    return (p + 1 < text.size() && text[p + 1] == '\n') ? "\r\n" : "\r";
}

// UTF-16 code units, unit(i) giving the i-th of n, to UTF-8; an unpaired surrogate becomes U+FFFD.
template <typename UnitAt>
std::string utf8FromUnits(size_t n, UnitAt unit) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char16_t v = unit(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    auto unit = [&](size_t k) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[2 * k]);
        auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    };
    std::string out = utf8FromUnits(bytes.size() / 2, unit);
    if (bytes.size() % 2)
        appendUtf8(out, kReplacement);
    return out;
}

std::string decodeCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

void appendUtf16(std::string& out, char32_t cp, bool bigEndian) {
    auto put = [&](char16_t u) {
        char hi = char(u >> 8), lo = char(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    if (cp >= 0x10000) {
        cp -= 0x10000;
        put(char16_t(0xD800 + (cp >> 10)));
        put(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
        put(char16_t(cp));
    }
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char32_t nextCodePoint(std::string_view s, size_t& pos) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(pos);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (0x3F >> (len - 1));
    for (int k = 1; k < len && pos + k < s.size(); ++k) cp = (cp << 6) | (b(pos + k) & 0x3F);
    pos += len;
    return cp;
}

bool isValidUtf8(std::string_view s) {
    // Documents are mostly ASCII: eight bytes of it pass in one look.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    size_t i = 0, n = s.size();
    while (i < n) {
        uint64_t word;
        if (n - i >= 8 && (std::memcpy(&word, s.data() + i, 8), (word & kHighBits) == 0)) {
            i += 8;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t min;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        char32_t cp = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

DecodedText decodeText(std::string bytes) {
    DecodedText d;
    std::string_view view(bytes);
    if (startsWith(view, "\xFF\xFE") || startsWith(view, "\xFE\xFF")) {
        bool be = view[0] == '\xFE';
        d.format.encoding = be ? Encoding::Utf16BE : Encoding::Utf16LE;
        d.format.bom = true;
        view.remove_prefix(2);
        std::string_view mark = be ? std::string_view("\0\x1A", 2) : std::string_view("\x1A\0", 2);
        if (view.size() % 2 == 0 && view.size() >= 2 && view.substr(view.size() - 2) == mark) {
            d.format.eofMark = true;
            view.remove_suffix(2);
        }
        d.text = decodeUtf16(view, be);
    } else {
        if (startsWith(view, "\xEF\xBB\xBF")) {
            d.format.bom = true;
            view.remove_prefix(3);
        }
        if (!view.empty() && static_cast<unsigned char>(view.back()) == kCtrlZ) {
            d.format.eofMark = true;
            view.remove_suffix(1);
        }
        const bool utf8 = isValidUtf8(view);
        d.format.encoding = d.format.bom || utf8 ? Encoding::Utf8 : Encoding::Windows1252;
        if (utf8) {
            // The bytes are the text: trimmed in place rather than copied.
            const size_t start = static_cast<size_t>(view.data() - bytes.data());
            bytes.resize(start + view.size());
            bytes.erase(0, start);
            d.text = std::move(bytes);
        } else {
            d.text = decodeCp1252(view);
        }
    }
    d.format.lineEnd = std::string(detectLineEnd(d.text));
    return d;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = nextCodePoint(utf8, i);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    return utf8FromUnits(utf16.size(), [&](size_t k) { return utf16[k]; });
}

size_t utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

bool hasCharXmlCannotCarry(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
            return true;
    }
    return false;
}

bool fitsWindows1252(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        if (unicodeToCp1252(nextCodePoint(utf8, i)) < 0)
            return false;
    }
    return true;
}

std::string encodeText(std::string_view utf8, const TextFormat& format) {
    std::string out;
    switch (format.encoding) {
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            bool be = format.encoding == Encoding::Utf16BE;
            out.reserve(utf8.size() * 2 + 4);
            if (format.bom)
                out += be ? "\xFE\xFF" : "\xFF\xFE";
            for (size_t i = 0; i < utf8.size();) appendUtf16(out, nextCodePoint(utf8, i), be);
            if (format.eofMark)
                appendUtf16(out, kCtrlZ, be);
            return out;
        }
        case Encoding::Windows1252:
            if (fitsWindows1252(utf8)) {
                out.reserve(utf8.size());
                for (size_t i = 0; i < utf8.size();)
                    out += char(unicodeToCp1252(nextCodePoint(utf8, i)));
                if (format.eofMark)
                    out += char(kCtrlZ);
                return out;
            }
            [[fallthrough]];
        case Encoding::Utf8:
            if (format.bom)
                out += "\xEF\xBB\xBF";
            out += utf8;
            if (format.eofMark)
                out += char(kCtrlZ);
            return out;
    }
    return out;
}

}  // namespace velmora::platform

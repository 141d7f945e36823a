#include "platform/text_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/error.h"
#include "platform/text_lines.h"
#include "platform/text_units.h"

namespace velmora::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kCtrlZ = 0x1A;

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 control of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int unicodeToWindows1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (size_t i = 0; i < kWindows1252High.size(); ++i)
        if (kWindows1252High[i] == cp)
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

// UTF-16 or UTF-32 to UTF-8; a cut last unit is no character either.
std::string decodeUnits(std::string_view bytes, UnitForm form, char32_t noCharacter) {
    const size_t n = bytes.size() / form.width;
    std::string out;
    out.reserve(n);
    UnitReader reader(form.width, noCharacter);
    for (size_t k = 0; k < n; ++k) reader.put(unitAt(bytes, form, k), out);
    reader.finish(out);
    if (bytes.size() % form.width)
        appendUtf8(out, noCharacter);
    return out;
}

std::string decodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) appendUtf8(out, windows1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

void appendUnit(std::string& out, char32_t u, UnitForm form) {
    for (size_t i = 0; i < form.width; ++i) {
        size_t shift = 8 * (form.bigEndian ? form.width - 1 - i : i);
        out += char((u >> shift) & 0xFF);
    }
}

void appendInUnits(std::string& out, char32_t cp, UnitForm form) {
    if (form.width == 2 && cp >= 0x10000) {
        const SurrogatePair pair = surrogatesOf(cp);
        appendUnit(out, pair.high, form);
        appendUnit(out, pair.low, form);
    } else {
        appendUnit(out, cp, form);
    }
}

// The byte order mark of each encoding that has one, the longer first: FF FE 00 00 is UTF-32.
struct Bom {
    std::string_view bytes;
    Encoding encoding;
};
constexpr std::array<Bom, 5> kBoms = {{
    {std::string_view("\xFF\xFE\0\0", 4), Encoding::Utf32LE},
    {std::string_view("\0\0\xFE\xFF", 4), Encoding::Utf32BE},
    {"\xFF\xFE", Encoding::Utf16LE},
    {"\xFE\xFF", Encoding::Utf16BE},
    {"\xEF\xBB\xBF", Encoding::Utf8},
}};

std::string_view bomOf(Encoding e) {
    // Windows-1252 text read behind a UTF-8 byte order mark keeps those bytes.
    if (e == Encoding::Windows1252)
        e = Encoding::Utf8;
    for (const Bom& b : kBoms)
        if (b.encoding == e)
            return b.bytes;
    return {};
}

const Bom* findBom(std::string_view bytes) {
    for (const Bom& b : kBoms)
        if (startsWith(bytes, b.bytes))
            return &b;
    return nullptr;
}

// What text seldom holds: C0 controls but the usual ones, noncharacters, unpaired surrogates.
bool isOdd(char32_t u) {
    return (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != kCtrlZ) ||
           u == 0xFFFE || u == 0xFFFF || isSurrogate(u);
}

// Whether the first bytes read as UTF-16 in that byte order are plausible text: no unit is
// U+0000 and units text seldom holds are rare.
bool plausibleUtf16(std::string_view sample, UnitForm form) {
    const size_t n = sample.size() / 2;
    size_t odd = 0;
    for (size_t k = 0; k < n; ++k) {
        char32_t u = unitAt(sample, form, k);
        if (u == 0)
            return false;
        const bool high = isHighSurrogate(u);
        if (high && k + 1 < n) {
            if (isLowSurrogate(unitAt(sample, form, k + 1))) {
                ++k;
                continue;
            }
        }
        // A pair cut by the end of the sample is no fault.
        odd += isOdd(u) && !(high && k + 1 == n);
    }
    return odd <= 1 || odd * 16 <= n;
}

// UTF-16 without a byte order mark, told by its zero bytes as editors tell it: in the first
// bytes, the high byte of a quarter of the code units or more (two at least) is zero, the low
// byte of a quarter as many or fewer. One stray NUL in a short text is too little to tell.
std::optional<Encoding> utf16WithoutBom(std::string_view bytes) {
    std::string_view sample = bytes.substr(0, std::min(bytes.size(), kEncodingSample) & ~size_t(1));
    const size_t n = sample.size() / 2;
    size_t zeroEven = 0, zeroOdd = 0;
    for (size_t i = 0; i < sample.size(); i += 2) {
        zeroEven += sample[i] == 0;
        zeroOdd += sample[i + 1] == 0;
    }
    const bool le = zeroOdd > zeroEven;
    const size_t many = le ? zeroOdd : zeroEven, few = le ? zeroEven : zeroOdd;
    if (many < 2 || many * 4 < n || few * 4 > many)
        return std::nullopt;
    const Encoding e = le ? Encoding::Utf16LE : Encoding::Utf16BE;
    if (!plausibleUtf16(sample, unitForm(e)))
        return std::nullopt;
    return e;
}

// The 1-based line of the first NUL; 0 when none.
size_t nulLineOf(std::string_view text) {
    const size_t nul = text.find('\0');
    return nul == std::string_view::npos ? 0 : lineOf(text, nul);
}

// Drops a trailing Ctrl-Z, one code unit of the encoding; true when there was one.
bool dropEofMark(std::string_view& view, Encoding e) {
    if (!isUnitEncoding(e)) {
        if (view.empty() || static_cast<unsigned char>(view.back()) != kCtrlZ)
            return false;
        view.remove_suffix(1);
        return true;
    }
    const UnitForm form = unitForm(e);
    if (view.size() % form.width || view.empty() ||
        unitAt(view, form, view.size() / form.width - 1) != kCtrlZ)
        return false;
    view.remove_suffix(form.width);
    return true;
}

// The bytes as the text they are, in place when they are UTF-8 already.
std::string decodeBody(std::string& bytes, std::string_view view, TextFormat& format,
                       NoCharacter noCharacter) {
    if (isUnitEncoding(format.encoding))
        return decodeUnits(view, unitForm(format.encoding), characterFor(noCharacter));
    if (!isValidUtf8(view)) {
        // Behind a UTF-8 byte order mark too: the text is what the converter reads, and what
        // is written back must read the same.
        format.encoding = Encoding::Windows1252;
        return decodeWindows1252(view);
    }
    const size_t start = static_cast<size_t>(view.data() - bytes.data());
    bytes.resize(start + view.size());
    bytes.erase(0, start);
    return std::move(bytes);
}

}  // namespace

EncodingGuess guessEncoding(std::string_view head) {
    if (const Bom* bom = findBom(head))
        return {bom->encoding, bom->bytes.size()};
    if (auto e = utf16WithoutBom(head))
        return {*e, 0};
    return {};
}

char32_t windows1252ToUnicode(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : b;
}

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
        if (n - i >= 32) {
            uint64_t w[4];
            std::memcpy(w, s.data() + i, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) == 0) {
                i += 32;
                continue;
            }
        }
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
        if (cp < min || cp > 0x10FFFF || isSurrogate(cp))
            return false;
        i += len;
    }
    return true;
}

DecodedText decodeText(std::string bytes, NoCharacter noCharacter) {
    DecodedText d;
    std::string_view view(bytes);
    const EncodingGuess guess = guessEncoding(view);
    d.format.encoding = guess.encoding;
    d.format.bom = guess.bomSize > 0;
    view.remove_prefix(guess.bomSize);
    d.format.eofMark = dropEofMark(view, d.format.encoding);
    // In a byte encoding U+0000 is a NUL byte: such bytes are refused before they are decoded.
    const bool units = isUnitEncoding(d.format.encoding);
    if (!units) {
        d.nulLine = nulLineOf(view);
        if (d.nulLine)
            return d;
    }
    d.text = decodeBody(bytes, view, d.format, noCharacter);
    if (units) {
        d.nulLine = nulLineOf(d.text);
        if (d.nulLine) {
            d.text.clear();
            return d;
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
        if (cp > 0x10FFFF || isSurrogate(cp))
            cp = kReplacement;
        if (cp >= 0x10000) {
            const SurrogatePair pair = surrogatesOf(cp);
            out += pair.high;
            out += pair.low;
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    UnitReader reader(2, kReplacement);
    for (char16_t u : utf16) reader.put(u, out);
    reader.finish(out);
    return out;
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
    auto at = [&](size_t j) { return static_cast<unsigned char>(s[j]); };
    const size_t n = s.size();
    auto cannotCarry = [&](size_t j) {
        const unsigned char c = at(j);
        if (c < 0x20)
            return c != '\t' && c != '\n' && c != '\r';
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        return c == 0xEF && j + 2 < n && at(j + 1) == 0xBF && (at(j + 2) & 0xFE) == 0xBE;
    };
    // Eight bytes at a time: those with a high bit or below 0x20 are marked, and only they are
    // looked at, so a line end or a character beyond ASCII costs no byte-by-byte look at the rest.
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighBits = 0x8080808080808080ULL;
        for (uint64_t w; n - i >= 8; i += 8) {
            std::memcpy(&w, s.data() + i, 8);
            // Marks above the lowest one below 0x20 may be false; none is missed.
            for (uint64_t m = (w & kHighBits) | ((w - 0x20 * kOnes) & ~w & kHighBits); m;
                 m &= m - 1)
                if (cannotCarry(i + static_cast<size_t>(std::countr_zero(m)) / 8))
                    return true;
        }
    }
    for (; i < n; ++i)
        if (cannotCarry(i))
            return true;
    return false;
}

bool fitsWindows1252(std::string_view utf8) {
    return !firstCharacterNotIn(utf8, Encoding::Windows1252);
}

std::optional<char32_t> firstCharacterNotIn(std::string_view utf8, Encoding encoding) {
    if (encoding != Encoding::Windows1252)
        return std::nullopt;
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        const char32_t cp = nextCodePoint(utf8, i);
        if (unicodeToWindows1252(cp) < 0)
            return cp;
    }
    return std::nullopt;
}

const char* encodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8:
            return "UTF-8";
        case Encoding::Utf16LE:
            return "UTF-16LE";
        case Encoding::Utf16BE:
            return "UTF-16BE";
        case Encoding::Utf32LE:
            return "UTF-32LE";
        case Encoding::Utf32BE:
            return "UTF-32BE";
        case Encoding::Windows1252:
            return "Windows-1252";
    }
    return "";
}

std::string decodeAs(std::string_view bytes, Encoding encoding, NoCharacter noCharacter) {
    if (isUnitEncoding(encoding))
        return decodeUnits(bytes, unitForm(encoding), characterFor(noCharacter));
    if (encoding == Encoding::Windows1252)
        return decodeWindows1252(bytes);
    return std::string(bytes);
}

std::string encodeText(std::string_view utf8, const TextFormat& format) {
    std::string out;
    if (format.bom)
        out += bomOf(format.encoding);
    if (isUnitEncoding(format.encoding)) {
        const UnitForm form = unitForm(format.encoding);
        out.reserve(utf8.size() * form.width + 2 * form.width);
        for (size_t i = 0; i < utf8.size();) appendInUnits(out, nextCodePoint(utf8, i), form);
        if (format.eofMark)
            appendUnit(out, kCtrlZ, form);
        return out;
    }
    if (format.encoding == Encoding::Windows1252) {
        out.reserve(utf8.size() + 1);
        for (size_t i = 0; i < utf8.size();) {
            const int b = unicodeToWindows1252(nextCodePoint(utf8, i));
            // No other encoding in its place: that would change the file's every other line.
            if (b < 0)
                throw Error(kErrUnexpected,
                            "The text holds a character that Windows-1252 cannot hold.");
            out += char(b);
        }
    } else {
        out += utf8;
    }
    if (format.eofMark)
        out += char(kCtrlZ);
    return out;
}

}  // namespace velmora::platform

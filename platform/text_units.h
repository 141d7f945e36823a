// UTF-16 and UTF-32 code units: how they lie in bytes, and the one reading of them as code
// points, shared by the whole-file decoding and the decoding in pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace velmora::platform {

inline constexpr bool isSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}
inline constexpr bool isHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline constexpr bool isLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The UTF-16 form of a code point above U+FFFF, and back.
struct SurrogatePair {
    char16_t high;
    char16_t low;
};
inline constexpr SurrogatePair surrogatesOf(char32_t cp) {
    return {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
}
inline constexpr char32_t codePointOf(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

struct UnitForm {
    size_t width = 1;  // bytes per code unit: 2 or 4 for the unit encodings, 1 for the others
    bool bigEndian = false;
};

inline constexpr bool isUnitEncoding(Encoding e) {
    return e != Encoding::Utf8 && e != Encoding::Windows1252;
}

inline constexpr UnitForm unitForm(Encoding e) {
    const bool utf32 = e == Encoding::Utf32LE || e == Encoding::Utf32BE;
    return {utf32               ? size_t(4)
            : isUnitEncoding(e) ? size_t(2)
                                : size_t(1),
            e == Encoding::Utf16BE || e == Encoding::Utf32BE};
}

// The k-th code unit of the bytes.
inline char32_t unitAt(std::string_view bytes, UnitForm form, size_t k) {
    char32_t u = 0;
    for (size_t i = 0; i < form.width; ++i) {
        size_t at = k * form.width + (form.bigEndian ? i : form.width - 1 - i);
        u = (u << 8) | static_cast<unsigned char>(bytes[at]);
    }
    return u;
}

// Code units to UTF-8, one after another, over as many pieces as they come in. A unit that
// gives no character (a lone surrogate, a UTF-32 unit above U+10FFFF) becomes noCharacter.
class UnitReader {
  public:
    UnitReader(size_t width, char32_t noCharacter)
        : utf16_(width == 2), noCharacter_(noCharacter) {}

    void put(char32_t u, std::string& out) {
        if (!utf16_) {
            appendUtf8(out, u > 0x10FFFF || isSurrogate(u) ? noCharacter_ : u);
            return;
        }
        if (high_) {
            const char32_t high = high_;
            high_ = 0;
            if (isLowSurrogate(u)) {
                appendUtf8(out, codePointOf(high, u));
                return;
            }
            appendUtf8(out, noCharacter_);
        }
        if (isHighSurrogate(u))
            high_ = u;
        else
            appendUtf8(out, isSurrogate(u) ? noCharacter_ : u);
    }

    // The units have ended: a high surrogate still waiting for its pair is no character.
    void finish(std::string& out) {
        if (high_)
            appendUtf8(out, noCharacter_);
        high_ = 0;
    }

  private:
    bool utf16_;
    char32_t noCharacter_;
    char32_t high_ = 0;  // a high surrogate waiting for its pair
};

}  // namespace velmora::platform

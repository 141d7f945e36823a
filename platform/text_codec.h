// Decoding of text files as the INI reader, the line scan and the INI view all read them, and the
// encoding back for writing a file in the form it was read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

enum class Encoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Windows1252 };

// How a file was written, so that it can be written back the same way.
struct TextFormat {
    Encoding encoding = Encoding::Utf8;
    bool bom = false;              // for Windows-1252: a UTF-8 byte order mark before its text
    std::string lineEnd = "\r\n";  // the file's first line end; CR LF when it has none
    bool eofMark = false;          // a trailing Ctrl-Z, the old end-of-file mark
};

struct DecodedText {
    std::string text;  // UTF-8
    TextFormat format;
    // Text holds no NUL, so bytes that decode to one are no text file: then this is the 1-based
    // line of the first NUL and the text is left empty.
    size_t nulLine = 0;
};

// What UTF-16 and UTF-32 units that give no character (a lone surrogate, a code point above
// U+10FFFF, a last unit cut short) become.
enum class NoCharacter {
    Replacement,  // U+FFFD, for a view, which saves the line's own bytes back
    Uncarriable,  // U+FFFF, which XML cannot carry: a name or value holding it is refused
};
inline constexpr char32_t characterFor(NoCharacter n) {
    return n == NoCharacter::Replacement ? 0xFFFD : 0xFFFF;
}

// UTF-32 or UTF-16 with a BOM, UTF-8 (BOM dropped), UTF-16 without a BOM told by its zero bytes,
// else Windows-1252 keeping every byte; behind a UTF-8 BOM that is kept (format.bom) and written
// back. A trailing Ctrl-Z is not content.
DecodedText decodeText(std::string bytes, NoCharacter noCharacter = NoCharacter::Replacement);

bool isValidUtf8(std::string_view bytes);

// What the first bytes of a file tell of its encoding: a byte order mark (bomSize bytes long), or
// UTF-16 without one told by its zero bytes, else UTF-8, which decodeText reads as Windows-1252
// when the whole file is not UTF-8.
struct EncodingGuess {
    Encoding encoding = Encoding::Utf8;
    size_t bomSize = 0;
};
inline constexpr size_t kEncodingSample = 4096;  // the head that guessEncoding needs at least
EncodingGuess guessEncoding(std::string_view head);

// The character of a Windows-1252 byte.
char32_t windows1252ToUnicode(unsigned char b);

// Whether a character XML 1.0 cannot carry (C0 controls but tab, LF, CR; U+FFFE; U+FFFF) occurs
// in the UTF-8 text.
bool hasCharXmlCannotCarry(std::string_view utf8);

// Whether every character of the UTF-8 text has a Windows-1252 byte.
bool fitsWindows1252(std::string_view utf8);

// The first character of the UTF-8 text that the encoding cannot hold, if any: only
// Windows-1252 lacks characters.
std::optional<char32_t> firstCharacterNotIn(std::string_view utf8, Encoding encoding);

// The encoding's name for the user, e.g. "Windows-1252".
const char* encodingName(Encoding encoding);

// Bytes of the encoding, without byte order mark or end mark, as UTF-8: what decodeText makes of
// them. UTF-8 is taken as it is.
std::string decodeAs(std::string_view bytes, Encoding encoding, NoCharacter noCharacter);

// The UTF-8 text in the given format (BOM and end mark included). Throws Error for text that
// Windows-1252 cannot hold (see firstCharacterNotIn): it is never written in another encoding.
std::string encodeText(std::string_view utf8, const TextFormat& format);

// The valid UTF-8 text as UTF-16 code units, and back; an unpaired surrogate becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// The number of UTF-16 code units of the valid UTF-8 text.
size_t utf16Length(std::string_view utf8);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t cp);

// The next code point of valid UTF-8 at pos, which is advanced past it.
char32_t nextCodePoint(std::string_view utf8, size_t& pos);

}  // namespace velmora::platform

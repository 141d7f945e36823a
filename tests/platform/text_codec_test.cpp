/*
 * Checks the conversion between file bytes and UTF-8 text in both directions. Decoding yields the
 * text plus a format record, and encoding takes that record to rebuild the bytes, so most tests
 * look at the text and the format together. Tables of byte strings cover the choice of encoding,
 * malformed input and content holding NUL bytes, which is refused as text. Further tests cover
 * characters that the file's encoding or XML cannot hold.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/error.h"
#include "platform/text_file.h"
#include "support/fixtures.h"

using namespace velmora::platform;
using namespace std::string_literals;

namespace {

// The UTF-8 text as UTF-16 LE bytes.
std::string utf16le(std::string_view utf8) {
    std::string out;
    // Each unit goes out low byte first, so U+30BB becomes BB 30; a character beyond U+FFFF would
    // arrive here as two units and take four bytes.
    for (char16_t u : utf8ToUtf16(utf8)) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// One input and what decoding must make of it: bytes goes in, and text is always expected as UTF-8
// whatever the source encoding.
struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
    Encoding encoding;
    bool bom;
    // Taken from the text when it has a line end, as "\n" for "a\nb"; text without one, even empty
    // text, is expected to report "\r\n".
    std::string lineEnd;
    // True when the content ended in a Ctrl-Z (0x1A), which is then left out of text and kept only
    // as this flag.
    bool eofMark = false;
};

TEST(TextCodec, DecodesEachEncodingAndKeepsItsFormat) {
    // The s suffix keeps NUL bytes inside a literal, which would otherwise end at the first one.
    // Some literals are split because a hex escape swallows following hex digits: the a after \xFE
    // would become part of the number. In the surrogate pair case, 3D D8 00 DE reads as D83D DE00,
    // which is U+1F600 or F0 9F 98 80 in UTF-8. The mark FF FE 00 00 begins with the UTF-16 LE
    // mark, so the longer one has to win.
    const std::vector<DecodeCase> cases = {
        {"plain ASCII, LF", "a\nb", "a\nb", Encoding::Utf8, false, "\n"},
        {"UTF-8 without BOM", "\xC3\xA9=1\r\n", "\xC3\xA9=1\r\n", Encoding::Utf8, false, "\r\n"},
        {"UTF-8 BOM dropped", "\xEF\xBB\xBFk=v", "k=v", Encoding::Utf8, true, "\r\n"},
        {"UTF-16 LE with BOM", "\xFF\xFE[\0a\0]\0\r\0\n\0"s, "[a]\r\n", Encoding::Utf16LE, true,
         "\r\n"},
        {"UTF-16 BE with BOM", "\xFE\xFF\0[\0\xE9\0]"s, "[\xC3\xA9]", Encoding::Utf16BE, true,
         "\r\n"},
        {"UTF-16 surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80",
         Encoding::Utf16LE, true, "\r\n"},
        {"UTF-16 lone surrogate", "\xFF\xFE\x3D\xD8"s, "\xEF\xBF\xBD", Encoding::Utf16LE, true,
         "\r\n"},
        {"Windows-1252", "caf\xE9\r", "caf\xC3\xA9\r", Encoding::Windows1252, false, "\r"},
        {"Windows-1252 euro and unassigned bytes", "\x80\x81\x8D\x8F\x90\x9D",
         "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", Encoding::Windows1252, false,
         "\r\n"},
        {"overlong UTF-8 is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF", Encoding::Windows1252,
         false, "\r\n"},
        {"trailing Ctrl-Z is no content", "a\n\x1A", "a\n", Encoding::Utf8, false, "\n", true},
        {"empty", "", "", Encoding::Utf8, false, "\r\n"},
        {"UTF-16 odd last byte",
         "\xFF\xFE"
         "a\0b"s,
         "a\xEF\xBF\xBD", Encoding::Utf16LE, true, "\r\n"},
        {"UTF-16 LE without BOM", "[\0a\0]\0\r\0\n\0"s, "[a]\r\n", Encoding::Utf16LE, false,
         "\r\n"},
        {"UTF-16 BE without BOM, Cyrillic", "\0[\x04\x16\x04\x30\0]\0\n"s, "[\xD0\x96\xD0\xB0]\n",
         Encoding::Utf16BE, false, "\n"},
        {"UTF-16 LE without BOM, mostly Japanese",
         utf16le("[\u30BB\u30AF\u30B7\u30E7\u30F3]\r\n"
                 "\u540D\u524D=\u5024\r\n"),
         "[\u30BB\u30AF\u30B7\u30E7\u30F3]\r\n\u540D\u524D=\u5024\r\n", Encoding::Utf16LE, false,
         "\r\n"},
        {"UTF-16 without BOM, Ctrl-Z end", "a\0\n\0\x1A\0"s, "a\n", Encoding::Utf16LE, false, "\n",
         true},
        {"UTF-16 without BOM, lone surrogate", "a\0b\0c\0d\0\x00\xDC"s, "abcd\xEF\xBF\xBD",
         Encoding::Utf16LE, false, "\r\n"},
        {"UTF-32 LE with BOM, not UTF-16 LE", "\xFF\xFE\0\0[\0\0\0\x00\xF6\x01\0]\0\0\0"s,
         "[\xF0\x9F\x98\x80]", Encoding::Utf32LE, true, "\r\n"},
        {"UTF-32 BE with BOM", "\0\0\xFE\xFF\0\0\0a\0\0\0\r\0\0\0\x1A"s, "a\r", Encoding::Utf32BE,
         true, "\r", true},
        {"UTF-32 above U+10FFFF, a surrogate, a cut unit", "\xFF\xFE\0\0\0\0\x11\0\x00\xD8\0\0b\0"s,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", Encoding::Utf32LE, true, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedText d = decodeText(c.bytes);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.format.encoding, c.encoding);
        EXPECT_EQ(d.format.bom, c.bom);
        EXPECT_EQ(d.format.lineEnd, c.lineEnd);
        EXPECT_EQ(d.format.eofMark, c.eofMark);
        // Zero means that no NUL was found; real line numbers start at 1.
        EXPECT_EQ(d.nulLine, 0u);
    }
}

// Tries both sides of each limit. ED A0 80 has the right shape for three bytes but yields U+D800,
// and F4 90 80 80 yields U+110000, so looking at lead and continuation bytes alone would let both
// through. The two cases with ASCII in front have nine bytes of it, which puts the bad sequence
// beyond the first eight.
TEST(TextCodec, Utf8IsTheShortestFormOfAUnicodeScalarValue) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"U+D7FF, the last before the surrogates", "\xED\x9F\xBF", true},
        {"U+D800, a high surrogate", "\xED\xA0\x80", false},
        {"U+DBFF", "\xED\xAF\xBF", false},
        {"U+DC00, a low surrogate", "\xED\xB0\x80", false},
        {"U+DFFF, the last surrogate", "\xED\xBF\xBF", false},
        {"a surrogate pair encoded as two", "\xED\xA0\xBD\xED\xB8\x80", false},
        {"U+E000, the first after the surrogates", "\xEE\x80\x80", true},
        {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", true},
        {"U+110000, beyond Unicode", "\xF4\x90\x80\x80", false},
        {"U+1FFFFF, the most four bytes hold", "\xF7\xBF\xBF\xBF", false},
        {"a surrogate after eight bytes of ASCII", "[section]\xED\xA0\x80", false},
        {"beyond Unicode after eight bytes of ASCII", "key=value\xF4\x90\x80\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"cut sequence", "\xE2\x82", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
        // What is not UTF-8 is read as Windows-1252, every byte kept.
        EXPECT_EQ(decodeText(c.bytes).format.encoding,
                  c.valid ? Encoding::Utf8 : Encoding::Windows1252);
    }
}

TEST(TextCodec, AnOddLastByteOfUtf16IsAReplacementCharacter) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The leftover byte becomes one U+FFFD (EF BF BD) instead of being dropped, so the Z never
    // shows up as a letter. In the last case that replacement is the final character, so the 1A
    // before it no longer ends the content and stays in the text.
    const std::vector<Case> cases = {
        {"LE with BOM", "\xFF\xFEk\0=\0v\0Z"s, "k=v\xEF\xBF\xBD"},
        {"BE with BOM", "\xFE\xFF\0k\0=\0vZ"s, "k=v\xEF\xBF\xBD"},
        {"LE without BOM", "[\0a\0]\0\n\0k\0=\0v\0Z"s, "[a]\nk=v\xEF\xBF\xBD"},
        {"after the end-of-file mark", "\xFF\xFEk\0\x1A\0Z"s, "k\x1A\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeText(c.bytes).text, c.text);
    }
}

TEST(TextCodec, Windows1252KeepsItsEndOfFileMark) {
    DecodedText d = decodeText("caf\xE9\r\n\x1A");
    EXPECT_EQ(d.format.encoding, Encoding::Windows1252);
    EXPECT_TRUE(d.format.eofMark);
    // The added line goes before the mark: encoding puts 1A back after all of the text, and the
    // two-byte C3 A8 shrinks to the single byte E8.
    EXPECT_EQ(encodeText(d.text + "k=cr\xC3\xA8me\r\n", d.format), "caf\xE9\r\nk=cr\xE8me\r\n\x1A");
    // Text beyond Windows-1252 is refused, not written in another encoding.
    EXPECT_THROW(encodeText("\xE2\x98\x83", d.format), velmora::Error);
}

TEST(TextCodec, BytesHoldingANulAreNoText) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t nulLine;
    };
    const std::vector<Case> cases = {
        {"an image", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, 3},
        {"an executable",
         "\x7F"
         "ELF\x02\x01\x01\0\0\0\0\0"s,
         1},
        {"UTF-8 text with one NUL in a comment", "[A]\r\nk=v\r\n; a\0b\r\n"s, 3},
        {"Windows-1252 text with a NUL", "caf\xE9\r\n\0"s, 2},
        {"one zero byte is too few to tell UTF-16", "\r\0"s, 2},
        {"UTF-8 with BOM and a NUL",
         "\xEF\xBB\xBF"
         "a\0"s,
         1},
        {"UTF-16 with BOM holding U+0000",
         "\xFF\xFE"
         "a\0\n\0\0\0"s,
         2},
        {"UTF-32 without BOM", "a\0\0\0\n\0\0\0"s, 1},
        {"zero bytes on both sides", "a\0\0b"s, 1},
        {"zero high bytes but control characters", "\x01\0\x02\0\x03\0\x04\0"s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedText d = decodeText(c.bytes);
        EXPECT_EQ(d.nulLine, c.nulLine);
        EXPECT_EQ(d.text, "");
    }
}

TEST(TextCodec, AFileThatIsNoTextIsRefusedWithTheReason) {
    // The exception is caught by hand because its message matters too; reaching the line after the
    // read is itself a failure.
    try {
        readTextFile(velmora::test::fixture("ini/binary-image.ini"));
        ADD_FAILURE() << "an image was read as text";
    } catch (const velmora::Error& e) {
        EXPECT_NE(e.description().find("binary-image.ini': it is not a text file (it holds NUL "
                                       "bytes, the first on line 3)"),
                  std::string::npos)
            << e.description();
    }
}

// The round trip needs the encoding, the byte order mark and the end-of-file mark from the format,
// since none of them is left in the text. Every input here decodes without a replacement
// character, as U+FFFD could not tell which bytes it stood for.
TEST(TextCodec, EncodingBackGivesTheSameBytes) {
    for (std::string bytes : {"a\nb"s, "\xEF\xBB\xBFk=v"s, "\xFF\xFE[\0a\0]\0"s,
                              "\xFE\xFF\0[\0\xE9\0]"s, "caf\xE9\r\n"s, "caf\xE9\r\n\x1A"s,
                              "\xEF\xBB\xBF"
                              "caf\xE9\r\n\x1A"s,
                              "a\r\n\x1A"s, "\xFF\xFE\x3D\xD8\x00\xDE"s, "[\0a\0]\0\r\0\n\0\x1A\0"s,
                              "\0[\x04\x16\0]\0\n"s, "\xFF\xFE\0\0[\0\0\0\x00\xF6\x01\0\x1A\0\0\0"s,
                              "\0\0\xFE\xFF\0\0\0a\0\0\0\n"s}) {
        // Prints the bytes with escapes, so a failing case stays readable despite its NULs and
        // control bytes.
        SCOPED_TRACE(testing::PrintToString(bytes));
        DecodedText d = decodeText(bytes);
        EXPECT_EQ(encodeText(d.text, d.format), bytes);
    }
}

TEST(TextCodec, Windows1252TextThatNoLongerFitsIsNeverWrittenInAnotherEncoding) {
    for (std::string bytes : {"caf\xE9"s,
                              "\xEF\xBB\xBF"
                              "caf\xE9"s}) {
        DecodedText d = decodeText(bytes);
        std::string edited = d.text + "\xE2\x98\x83";  // a snowman has no Windows-1252 byte
        EXPECT_FALSE(fitsWindows1252(edited));
        // Names the character that stands in the way, as a code point: the é before it fits, so
        // U+2603 is the first that does not.
        EXPECT_EQ(firstCharacterNotIn(edited, d.format.encoding), U'\u2603');
        EXPECT_THROW(encodeText(edited, d.format), velmora::Error) << bytes;
    }
}

// Behind a UTF-8 byte order mark, text that is not UTF-8 is Windows-1252 as the converter reads
// it: a line typed is written so, and the mark stays.
TEST(TextCodec, AUtf8ByteOrderMarkBeforeWindows1252TextStays) {
    DecodedText d = decodeText(
        "\xEF\xBB\xBF"
        "caf\xE9\r\n");
    EXPECT_EQ(d.format.encoding, Encoding::Windows1252);
    EXPECT_TRUE(d.format.bom);
    EXPECT_EQ(d.text, "caf\xC3\xA9\r\n");
    // The new é is written as E9 like the old one; UTF-8 bytes here would leave two encodings in
    // one file.
    EXPECT_EQ(encodeText(d.text + "caf\xC3\xA9s\r\n", d.format),
              "\xEF\xBB\xBF"
              "caf\xE9\r\ncaf\xE9s\r\n");
}

TEST(TextCodec, FindsCharactersXmlCannotCarry) {
    // Tab, CR and LF are the control characters below U+0020 that XML 1.0 allows. U+FFFD is
    // allowed as well, while its neighbours U+FFFE and U+FFFF differ from it only in the last
    // UTF-8 byte.
    EXPECT_FALSE(hasCharXmlCannotCarry("tab\there, \r\n, \xEF\xBF\xBD"));
    for (std::string bad : {"nul\0x"s, "\x01"s, "\x1F"s, "\xEF\xBF\xBE"s, "\xEF\xBF\xBF"s})
        EXPECT_TRUE(hasCharXmlCannotCarry(bad)) << bad;
}

// The text is looked at eight bytes at a time: what follows a line end, a tab or a character
// beyond ASCII in the same eight bytes, or any later ones, is looked at as closely.
TEST(TextCodec, FindsACharacterXmlCannotCarryWhereverItStands) {
    // Sixteen bytes with line ends, a tab and a two-byte character among plain letters. Being a
    // multiple of eight, the length puts each repeat at the same alignment.
    const std::string clean = "k=v\r\n\t\xC3\xA9 ab\ncd\r\n";
    // The text is four copies, 64 bytes, and the insertion point runs from 0 to 48. That meets
    // every offset within a group of eight several times and leaves at least 16 clean bytes behind
    // the bad character.
    for (size_t at = 0; at <= 3 * clean.size(); ++at) {
        std::string text;
        while (text.size() < 4 * clean.size()) text += clean;
        EXPECT_FALSE(hasCharXmlCannotCarry(text));
        for (std::string bad : {"\x01"s, "\xEF\xBF\xBE"s}) {
            // Between two characters of the clean text, so that a multi-byte one stays whole.
            size_t cut = at;
            // Continuation bytes have the form 10xxxxxx, so a cut landing on one moves forward:
            // position 7 holds A9, the second half of é, and becomes 8.
            while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                ++cut;
            std::string withBad = text.substr(0, cut) + bad + text.substr(cut);
            EXPECT_TRUE(hasCharXmlCannotCarry(withBad)) << "at " << cut;
        }
    }
}

}  // namespace

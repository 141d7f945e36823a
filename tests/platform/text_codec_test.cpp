#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/text_file.h"

using namespace velmora::platform;
using namespace std::string_literals;

namespace {

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
    Encoding encoding;
    bool bom;
    std::string lineEnd;
};

TEST(TextCodec, DecodesEachEncodingAndKeepsItsFormat) {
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
        {"trailing Ctrl-Z is no content", "a\n\x1A", "a\n", Encoding::Utf8, false, "\n"},
        {"empty", "", "", Encoding::Utf8, false, "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedText d = decodeText(c.bytes);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.format.encoding, c.encoding);
        EXPECT_EQ(d.format.bom, c.bom);
        EXPECT_EQ(d.format.lineEnd, c.lineEnd);
    }
}

TEST(TextCodec, EncodingBackGivesTheSameBytes) {
    for (std::string bytes :
         {"a\nb"s, "\xEF\xBB\xBFk=v"s, "\xFF\xFE[\0a\0]\0"s, "\xFE\xFF\0[\0\xE9\0]"s,
          "caf\xE9\r\n"s, "a\r\n\x1A"s, "\xFF\xFE\x3D\xD8\x00\xDE"s}) {
        DecodedText d = decodeText(bytes);
        EXPECT_EQ(encodeText(d.text, d.format), bytes);
    }
}

TEST(TextCodec, Windows1252TextThatNoLongerFitsIsWrittenAsUtf8) {
    DecodedText d = decodeText("caf\xE9");
    std::string edited = d.text + "\xE2\x98\x83";  // a snowman has no Windows-1252 byte
    EXPECT_FALSE(fitsWindows1252(edited));
    EXPECT_EQ(encodeText(edited, d.format), edited);
}

TEST(TextCodec, FindsCharactersXmlCannotCarry) {
    EXPECT_FALSE(hasCharXmlCannotCarry("tab\there, \r\n, \xEF\xBF\xBD"));
    for (std::string bad : {"nul\0x"s, "\x01"s, "\x1F"s, "\xEF\xBF\xBE"s, "\xEF\xBF\xBF"s})
        EXPECT_TRUE(hasCharXmlCannotCarry(bad)) << bad;
}

TEST(LineScanner, EndsLinesAtCrLfLoneCrAndLoneLf) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        LineScanner s(c.text);
        std::vector<std::string> got;
        std::string_view line;
        while (s.next(line)) got.emplace_back(line);
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

}  // namespace

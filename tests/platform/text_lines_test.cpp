/*
 * Checks that the line scanner, the piecewise splitter, the scanner over UTF-16 and UTF-32 bytes,
 * the offset-to-line count and the line end rewriter agree on where lines end. One table of short
 * texts drives most of the tests. The expected lines are written out once, for the scanner on
 * plain text; the splitter, the wide encodings and the rewriter are then held against what that
 * scanner gives, so a fault in it can show in several tests.
 */
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_codec.h"

using namespace velmora::platform;
using namespace std::string_literals;

namespace {

// The first scanner test pairs these by index with its expected lines, so a text added or moved
// here needs the same change there.
const std::vector<std::string> kTexts = {
    "", "one", "a\r\nb\rc\nd", "a\n", "a\n\n", "\r\n\r\n", "a\n\rb", "\r", "\n\r\n\r", "ab\r\r\ncd",
};

// The lines returned are views into text, so the caller must keep the text alive while it uses
// them.
std::vector<Line> scannedLines(std::string_view text, UnitForm form = {}) {
    LineScanner s(text, form);
    std::vector<Line> got;
    while (std::optional<Line> line = s.next()) got.push_back(*line);
    return got;
}

std::vector<std::string> scanned(const std::string& text) {
    std::vector<std::string> got;
    for (const Line& line : scannedLines(text)) got.emplace_back(line.text);
    return got;
}

// Gathers the lines a splitter hands over in parts, checking their numbers.
struct Gather {
    std::vector<std::string> lines;
    std::string current;
    // May be called several times for one line. The line joins lines only in end(), so until then
    // its 1-based number is one more than the lines gathered.
    void part(std::string_view s, size_t line) {
        EXPECT_EQ(line, lines.size() + 1);
        current += s;
    }
    // Also makes a line when no part came before it, which is how an empty line is gathered.
    void end(size_t line) {
        EXPECT_EQ(line, lines.size() + 1);
        lines.push_back(current);
        current.clear();
    }
};

TEST(LineScanner, EndsLinesAtCrLfLoneCrAndLoneLf) {
    // A line end closes a line and does not open another: "a\n" is one line and the empty text has
    // none. In "\n\r\n\r" the ends are LF, CR LF and CR, giving three empty lines.
    const std::vector<std::vector<std::string>> expected = {
        {},   {"one"},      {"a", "b", "c", "d"}, {"a"}, {"a", ""}, {"", ""}, {"a", "", "b"},
        {""}, {"", "", ""}, {"ab", "", "cd"},
    };
    for (size_t i = 0; i < kTexts.size(); ++i) EXPECT_EQ(scanned(kTexts[i]), expected[i]) << i;
}

TEST(LineScanner, EachLineEndIsTheBytesBetweenItsLineAndTheNext) {
    for (const std::string& text : kTexts) {
        std::string whole;
        for (const Line& line : scannedLines(text)) {
            // An empty end is allowed only for a line that reaches the end of the text.
            EXPECT_TRUE(line.end == "\r\n" || line.end == "\r" || line.end == "\n" ||
                        (line.end.empty() &&
                         line.text.data() + line.text.size() == text.data() + text.size()))
                << text;
            whole.append(line.text).append(line.end);
        }
        EXPECT_EQ(whole, text);
    }
}

TEST(LineSplitter, GivesTheLinesOfTheWholeTextWhereverThePiecesEnd) {
    for (const std::string& text : kTexts) {
        // Tries each pair of cuts, empty pieces included. For "a\r\nb" with both cuts at 2, CR
        // ends one piece, an empty piece follows and LF starts the last, yet the two must count as
        // one line end.
        for (size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
            for (size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
                LineSplitter splitter;
                Gather g;
                splitter.feed(std::string_view(text).substr(0, cut1), g);
                splitter.feed(std::string_view(text).substr(cut1, cut2 - cut1), g);
                splitter.feed(std::string_view(text).substr(cut2), g);
                splitter.finish(g);
                EXPECT_EQ(g.lines, scanned(text)) << text << " cut at " << cut1 << ", " << cut2;
            }
        }
    }
}

std::string inUnits(std::string_view utf8, Encoding e) {
    return encodeText(utf8, TextFormat{e, false, "\n", false});
}

TEST(LineScanner, SplitsUtf16AndUtf32BytesAsTheirText) {
    for (Encoding e :
         {Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Utf32LE, Encoding::Utf32BE}) {
        for (const std::string& text : kTexts) {
            std::vector<Line> plain = scannedLines(text);
            // Kept in a variable because the lines in units point into it.
            const std::string bytes = inUnits(text, e);
            std::vector<Line> units = scannedLines(bytes, unitForm(e));
            // Stops the test on a mismatch, since the loop below indexes units by the size of
            // plain.
            ASSERT_EQ(units.size(), plain.size()) << text;
            for (size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(units[i].text, inUnits(plain[i].text, e)) << text << " line " << i;
                EXPECT_EQ(units[i].end, inUnits(plain[i].end, e)) << text << " line " << i;
            }
        }
    }
}

TEST(LineScanner, InUnitsOnlyWholeCrAndLfUnitsEndLines) {
    struct Case {
        const char* what;
        std::string bytes;
        Encoding encoding;
        std::vector<std::string> lines;
    };
    // The s suffix keeps the NUL bytes in the strings. Some literals are split because a letter
    // after a hex escape, as in "\x0Da", would be read as one more hex digit.
    const std::vector<Case> cases = {
        // U+0D0A and U+0A0D hold the bytes of CR and LF.
        {"UTF-16LE U+0D0A",
         "\x0A\x0D"
         "a\0"s,
         Encoding::Utf16LE,
         {"\x0A\x0D"
          "a\0"s}},
        {"UTF-16BE U+0A0D", "\x0A\x0D\0\n"s, Encoding::Utf16BE, {"\x0A\x0D"s}},
        {"UTF-32LE U+0D0A", "\x0A\x0D\0\0"s, Encoding::Utf32LE, {"\x0A\x0D\0\0"s}},
        {"CR LF across units",
         "a\x0D\x0A"
         "A"s,
         Encoding::Utf16LE,
         {"a\x0D\x0A"
          "A"s}},
        {"a cut last unit is content", "a\0\n\0b"s, Encoding::Utf16LE, {"a\0"s, "b"}},
        {"a cut unit after CR", "\r\0\n"s, Encoding::Utf16LE, {"", "\n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Line& line : scannedLines(c.bytes, unitForm(c.encoding)))
            got.emplace_back(line.text);
        EXPECT_EQ(got, c.lines) << c.what;
    }
}

TEST(LineOf, CountsTheLineEndsBeforeTheOffset) {
    struct Case {
        std::string text;
        size_t offset;
        size_t line;
    };
    const std::vector<Case> cases = {
        {"", 0, 1},    {"a\r\nb", 4, 2}, {"a\r\nb", 2, 1},   {"a\r\nb", 3, 2},     {"a\rb", 2, 2},
        {"a\r", 2, 2}, {"\n\n", 2, 3},   {"\r\r\n\n", 4, 4}, {"ab\ncd\ref", 7, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineOf(c.text, c.offset), c.line) << c.text << " at " << c.offset;
}

TEST(WithLineEnds, EndsEveryLineWithTheOneGiven) {
    for (const std::string& text : kTexts) {
        std::string expected;
        // A last line without an end gets one too, so "one" becomes "one\r\n", while the empty
        // text stays empty.
        for (const std::string& line : scanned(text)) expected += line + "\r\n";
        EXPECT_EQ(withLineEnds(text, "\r\n"), expected) << text;
    }
}

}  // namespace

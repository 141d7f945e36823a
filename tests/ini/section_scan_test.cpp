/*
 * Feeds INI text to a SectionScanner in pieces and checks that the headers, entries, line numbers
 * and marks it hands to its sink do not depend on where the pieces end. Record turns each callback
 * into a string, so a whole scan compares as one vector. The same strings are then held against a
 * section reader asked for one section at a time, and against expected lists for lines longer than
 * the scanner holds.
 */
#include "ini/section_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/section_reader.h"

using namespace velmora::ini;

namespace {

// What the scan delivers, as text: "[name]@line" and "{key=value}@line", with "!" for a line
// that holds a character XML cannot carry and "+" for one too long to hold.
struct Record : SectionSink {
    std::vector<std::string> got;
    static std::string marks(const ScannedLine& l) {
        return "@" + std::to_string(l.number) + (l.uncarriable ? "!" : "") +
               (l.overlong ? "+" : "");
    }
    void header(const ScannedLine& l) override {
        got.push_back("[" + std::string(l.name) + "]" + marks(l));
    }
    void entry(const ScannedLine& l) override {
        got.push_back("{" + std::string(l.name) + "=" + std::string(l.value) + "}" + marks(l));
    }
};

// The cuts must ascend and stay within the text: substr throws for a start past its end. The end
// of the text is added as the last cut, so an empty list feeds everything in one piece.
std::vector<std::string> scanInPieces(const std::string& text, std::vector<size_t> cuts) {
    Record r;
    SectionScanner s(r, true);
    size_t from = 0;
    cuts.push_back(text.size());
    for (size_t cut : cuts) {
        // Each piece in a buffer of its own that is gone once fed, as a block is reread.
        std::string piece = text.substr(from, cut - from);
        s.feed(piece);
        piece.assign(piece.size(), '#');
        from = cut;
    }
    s.finish();
    return r.got;
}

const std::vector<std::string> kTexts = {
    "k=before\n  [A]  \n\tplain = spaced\t\n; c\n# c\n\nflag\na = b = c\n=lead\n[B]\n",
    "[D]\r\na=1\r\n[E]\r[D]\rb=2",
    "[A]\n\t[B]\n[C]\t\n[D] ; c\n[\nbad=\x01\n;\x01\n[\x02]\n",
    "x\n[]\n=\n",
};

TEST(SectionScan, DeliversTheSameWhereverThePiecesEnd) {
    for (const std::string& text : kTexts) {
        std::vector<std::string> whole = scanInPieces(text, {});
        // Equal cuts, and cuts at 0 or at the end, also feed empty pieces.
        for (size_t a = 0; a <= text.size(); ++a)
            for (size_t b = a; b <= text.size(); b += 3)
                ASSERT_EQ(scanInPieces(text, {a, b}), whole)
                    << text << " cut at " << a << ", " << b;
    }
    EXPECT_EQ(scanInPieces(kTexts[2], {}),
              (std::vector<std::string>{"[A]@1", "{[B]=}@2", "{[C]=}@3", "{[D] ; c=}@4", "{[=}@5",
                                        "{bad=\x01}@6!", "[\x02]@8!"}));
}

// A pass per request of the section reader gives what one scan gives for each header.
TEST(SectionScan, GivesEachHeaderTheEntriesTheReaderGivesForIt) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        ProfileSectionReader reader{std::string(text)};
        std::vector<std::string> fromReader;
        std::string buffer;
        for (const std::string& item : scanInPieces(text, {})) {
            if (item[0] != '[')
                continue;
            // The marks hold no bracket, so the last one closes the name: "[A]@1" gives "A".
            std::string name = item.substr(1, item.rfind(']') - 1);
            fromReader.push_back(item);
            size_t n = reader.GetPrivateProfileSection(name, buffer);
            for (size_t from = 0; from < n;) {
                size_t end = buffer.find('\0', from);
                std::string e = buffer.substr(from, end - from);
                // The scan reports an entry without "=" as having an empty value, so "flag" must
                // become "{flag=}" here.
                fromReader.push_back("{" + (e.find('=') == std::string::npos ? e + "=" : e) + "}");
                from = end + 1;
            }
        }
        std::vector<std::string> fromScan;
        // The reader gives no line numbers, so entries lose their marks before the comparison.
        for (const std::string& item : scanInPieces(text, {}))
            fromScan.push_back(item[0] == '[' ? item : item.substr(0, item.rfind('}') + 1));
        EXPECT_EQ(fromScan, fromReader);
    }
}

TEST(SectionScan, ALineTooLongToHoldIsStillToldApart) {
    const std::string many(2 * kLongestHeld + 3, 'x');
    const std::string blanks(2 * kLongestHeld, ' ');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> got;
    };
    const std::vector<Case> cases = {
        {"a long value", "[A]\nk=" + many + "\n", {"[A]@1", "{=}@2+"}},
        {"a long header", "[" + many + "]  \nk=v\n", {"[]@1+", "{k=v}@2"}},
        {"a long line outside a section", many + "\n[A]\n", {"[A]@2"}},
        {"a long comment", "[A]\n;" + many + "\n", {"[A]@1"}},
        {"a long line after a tab", "[A]\n\t[" + many + "]\n", {"[A]@1", "{=}@2+"}},
        {"a long line holding a control character",
         "[A]\nk=" + many + "\x01\n",
         {"[A]@1", "{=}@2!+"}},
        {"blanks around the = are no length",
         "[A]\nk" + blanks + "=" + blanks + "v" + blanks + "\n",
         {"[A]@1", "{k=v}@2"}},
        {"nor spaces after the ]", "[A]" + blanks + "\n", {"[A]@1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cuts at 1, 2 and 17 MiB spread a long run over several feeds.
        EXPECT_EQ(scanInPieces(c.text, {1 << 20, 2 << 20, 17 << 20}), c.got);
    }
}

}  // namespace

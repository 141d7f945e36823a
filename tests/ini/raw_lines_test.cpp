// The raw lines of an edit: the same lines as the line rule gives for the whole text, also where
// a line or a CR LF spans the pieces it is read in, and lines too long to hold.
#include "ini/raw_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ini/byte_source.h"
#include "ini/ini_source.h"
#include "ini/ini_walk.h"
#include "platform/error.h"

using namespace velmora::ini;

namespace {

// Writes each line as offset:length:first eight characters|line end, with a plus where the line
// was too long to hold. The offset and length count the file's bytes and the length leaves out the
// line end, so "\r\n\r" gives "0:0:|\r\n" and "2:0:|\r".
std::vector<std::string> rawLines(const std::string& text, size_t longest = kLongestLine) {
    MemoryBytes bytes(text);
    TextLayout layout = layoutOfFile(bytes, "t.ini");
    RawLineReader reader(bytes, layout, longest);
    std::vector<std::string> got;
    while (std::optional<RawLine> l = reader.next())
        got.push_back(std::to_string(l->offset) + ":" + std::to_string(l->length) + ":" +
                      std::string(l->text.substr(0, 8)) + "|" + std::string(l->end) +
                      (l->overlong ? "+" : ""));
    return got;
}

TEST(RawLines, SplitAtThePiecesAsTheWholeIs) {
    const size_t cut = kBlockSize;
    // One byte short of a block, so that the CR after it is the block's last byte and the LF the
    // first of the next. Taken as one line end, they put the next line at cut + 1; a lone CR puts
    // it at cut.
    const std::string head(cut - 1, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"CR LF across the pieces",
         head + "\r\nb",
         {"0:" + std::to_string(cut - 1) + ":aaaaaaaa|\r\n", std::to_string(cut + 1) + ":1:b|"}},
        {"lone CR at a piece's end",
         head + "\rb\n",
         {"0:" + std::to_string(cut - 1) + ":aaaaaaaa|\r", std::to_string(cut) + ":1:b|\n"}},
        {"a line longer than a piece",
         std::string(3 * cut, 'x') + "\nend",
         {"0:" + std::to_string(3 * cut) + ":xxxxxxxx|\n",
          std::to_string(3 * cut + 1) + ":3:end|"}},
        {"empty lines", "\r\n\r\r\n", {"0:0:|\r\n", "2:0:|\r", "3:0:|\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawLines(c.text), c.lines);
    }
}

TEST(RawLines, KeepsTheHeadOfALineTooLongToHold) {
    // With a limit of 16 the text is cut, yet the length must still be the true 3 * kBlockSize +
    // 2. The next line then begins two bytes further, after the CR LF, and is whole again.
    const std::string text = "; " + std::string(3 * kBlockSize, 'c') + "\r\n[S]";
    EXPECT_EQ(rawLines(text, 16), (std::vector<std::string>{
                                      "0:" + std::to_string(3 * kBlockSize + 2) + ":; cccccc|\r\n+",
                                      std::to_string(3 * kBlockSize + 4) + ":3:[S]|"}));
}

TEST(IniWalker, PassesLongCommentsAndRefusesLongEntries) {
    const std::string longComment = "[S]\n;" + std::string(2 * kBlockSize, 'c') + "\nk=1\n";
    MemoryBytes bytes(longComment);
    TextLayout layout = layoutOfFile(bytes, "t.ini");
    // The limit of 64 is far below the comment's length. A comment is passed over by its head
    // alone, so the walk goes on to the entry behind it.
    IniWalker walker(bytes, layout, "t.ini", 64);
    std::vector<LineRole> roles;
    while (const IniLine* l = walker.next()) roles.push_back(l->role);
    EXPECT_EQ(roles, (std::vector<LineRole>{LineRole::Header, LineRole::Other, LineRole::Entry}));

    const std::string longEntry = "[S]\nk=" + std::string(2 * kBlockSize, 'v') + "\n";
    MemoryBytes entryBytes(longEntry);
    TextLayout entryLayout = layoutOfFile(entryBytes, "t.ini");
    IniWalker entries(entryBytes, entryLayout, "t.ini", 64);
    // Takes the header, so that the error expected next can come from the long entry alone: its
    // value would be incomplete, which a comment's text may be.
    entries.next();
    EXPECT_THROW(entries.next(), velmora::Error);
}

}  // namespace

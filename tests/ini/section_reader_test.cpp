/*
 * Checks a reader that returns a section's entries as one buffer of NUL-ended "name=value"
 * strings. Each request names a section and moves that name on, so a repeated request gets the
 * next section of the same name, and the order of calls within a test matters. Text can come from
 * memory or from a file, whose encoding is detected and turned into UTF-8.
 */
#include "support/section_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/error.h"
#include "support/fixtures.h"

using velmora::ini::ProfileSectionReader;

namespace {

// Splits the buffer at its NULs. The text left over after the last NUL must be empty, which shows
// that the final entry is ended like the others. Each call uses up one section of the name in the
// reader it is given.
std::vector<std::string> entries(ProfileSectionReader& r, const std::string& name) {
    std::string buffer;
    size_t n = r.GetPrivateProfileSection(name, buffer);
    EXPECT_EQ(n, buffer.size());
    std::vector<std::string> out;
    std::string cur;
    for (char c : buffer.substr(0, n)) {
        if (c == '\0') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    EXPECT_TRUE(cur.empty()) << "every entry ends with a NUL";
    return out;
}

using List = std::vector<std::string>;

TEST(SectionReader, TakesEntriesUnderTheHeaderWithItsRules) {
    ProfileSectionReader r(
        std::string("k=before any header\n"
                    "  [A]  \n"
                    "\tplain = spaced\t\n"
                    "; comment\n"
                    "# comment\n"
                    "\n"
                    "flag\n"
                    "q=\"quoted ; kept\"\n"
                    "a = b = c\n"
                    "=lead\n"
                    "[B]\n"));
    // Blanks around the first = are dropped, later ones stay: "a = b = c" becomes "a=b = c". A
    // bare name is returned without a =, and the entry above the first header belongs to no
    // section.
    EXPECT_EQ(entries(r, "A"),
              (List{"plain=spaced", "flag", "q=\"quoted ; kept\"", "a=b = c", "=lead"}));
    EXPECT_EQ(entries(r, "B"), List{});
}

TEST(SectionReader, MatchesNamesExactly) {
    ProfileSectionReader r(std::string("[Name]\nk=v\n[ In ]\nx=y\n"));
    EXPECT_EQ(entries(r, "name"), List{});
    EXPECT_EQ(entries(r, "In"), List{});
    EXPECT_EQ(entries(r, " In "), List{"x=y"});
    EXPECT_EQ(entries(r, "Missing"), List{});
}

TEST(SectionReader, TheNthRequestForANameGetsTheNthSection) {
    ProfileSectionReader r(std::string("[D]\na=1\n[E]\n[D]\nb=2\n"));
    // The third request finds no section left and gives an empty list, the same answer as for a
    // name that is missing.
    EXPECT_EQ(entries(r, "D"), List{"a=1"});
    EXPECT_EQ(entries(r, "D"), List{"b=2"});
    EXPECT_EQ(entries(r, "D"), List{});
}

TEST(SectionReader, HasNoCapacityLimit) {
    std::string text = "[Big]\n";
    for (int i = 0; i < 5000; ++i)
        text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    ProfileSectionReader r(text);
    List got = entries(r, "Big");
    ASSERT_EQ(got.size(), 5000u);
    EXPECT_EQ(got.back(), "key4999=value 4999");
}

TEST(SectionReader, ReportsTheLineOfAnEntryXmlCannotCarry) {
    // The line is counted in the whole text: [A] is 1, so the entry with the control character is
    // 3. The same character in a comment of [B] does no harm, since comments are not returned.
    ProfileSectionReader r(std::string("[A]\nok=1\nbad=\x01\n[B]\n;\x01 in a comment\nfine=2\n"));
    std::string buffer;
    r.GetPrivateProfileSection("A", buffer);
    EXPECT_EQ(r.lastBadLine(), 3u);
    r.GetPrivateProfileSection("B", buffer);
    // The second request must reset the number; a value kept from [A] would blame a section
    // without a fault.
    EXPECT_EQ(r.lastBadLine(), 0u);
}

TEST(SectionReader, ReadsAFileInItsEncoding) {
    ProfileSectionReader r(ProfileSectionReader::FromFile{},
                           velmora::test::fixture("ini/utf16le-bom.ini"));
    EXPECT_EQ(entries(r, "Caf\xC3\xA9"), (List{"name=cr\xC3\xA8me", "n=1"}));
}

TEST(SectionReader, AFileThatCannotBeReadOrIsNoTextIsAnError) {
    // One path does not exist, the other opens but holds no text; both must fail when the reader
    // is made, before a section is asked for.
    for (std::string path :
         {std::string("/nonexistent/velmora.ini"), velmora::test::fixture("ini/binary-image.ini")})
        EXPECT_THROW(ProfileSectionReader(ProfileSectionReader::FromFile{}, path), velmora::Error)
            << path;
}

}  // namespace

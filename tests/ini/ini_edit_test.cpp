// Edits straight in INI files: exact bytes after ini-set over files of every quirk, what ini-get
// answers, and the refusals, which write nothing.
#include "ini/ini_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora::ini;
using namespace std::string_literals;
using velmora::test::readBytes;
using velmora::test::ScratchDir;
using velmora::test::writeBytes;

namespace {

// A case holds the whole file as bytes before and after one iniSet call. Whether that call should
// write is not stated: the test derives it from before and after being equal, so a wrong
// expectation of the bytes also shifts the expected outcome.
struct SetCase {
    const char* name;
    std::string before;
    std::vector<ValueEdit> edits;
    std::string after;
    // The default covers the cases that edit what is there; a case that expects a new key or
    // section has to name Added.
    NewEntries entries = NewEntries::Refused;
};

// Puts a NUL after each byte, which is UTF-16 LE for ASCII alone: "k=" becomes 6B 00 3D 00. The
// byte order mark is left to the caller, so that cases with and without one can share this.
std::string utf16le(const std::string& ascii) {
    std::string out;
    // The braces list the two characters, so the NUL counts as one; appended as a plain literal it
    // would end the string and add nothing.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// The big-endian counterpart with four bytes a character, the NULs first: "k" becomes 00 00 00 6B.
// It too holds for ASCII alone.
std::string utf32be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{'\0', '\0', '\0', c};
    return out;
}

TEST(IniSet, ChangesOnlyTheValueBytes) {
    // Edits are given in UTF-8 whatever the file's encoding, so the euro sign E2 82 AC is expected
    // as the one byte 80 in the Windows-1252 file. Added lines end as the file's own do:
    // "[S]\r\na=1" gains CR LF after its last line and after each new one, a file of plain LF
    // gains LF. The empty file has no line end to follow, and CR LF is expected there.
    const std::vector<SetCase> cases = {
        {"spacing, trailing blanks and comments stay",
         "; top\r\nfree=1\r\n  [S]  \r\n  a = 1   \r\n; c\r\n",
         {{"S", "a", "22"}},
         "; top\r\nfree=1\r\n  [S]  \r\n  a = 22   \r\n; c\r\n"},
        {"mixed line ends, each kept",
         "[S]\na=1\r\nb=2\rc=3",
         {{"S", "a", "x"}, {"S", "c", "y"}},
         "[S]\na=x\r\nb=2\rc=y"},
        {"CR CR LF is two line ends",
         "[S]\r\ra=1\r\r\nb=2\r\r\n",
         {{"S", "b", "two"}},
         "[S]\r\ra=1\r\r\nb=two\r\r\n"},
        {"tabs around =", "[S]\n\tkey\t=\tv a l\t\n", {{"S", "key", "w"}}, "[S]\n\tkey\t=\tw\t\n"},
        {"an empty value takes the blanks after = before it",
         "[S]\nkey = \t\n",
         {{"S", "key", "new"}},
         "[S]\nkey = \tnew\n"},
        {"a value emptied keeps its spacing",
         "[S]\nkey = old ; x\n",
         {{"S", "key", ""}},
         "[S]\nkey = \n"},
        {"an entry without = gains it after its name",
         "[S]\n  flag  \r\n",
         {{"S", "flag", "on"}},
         "[S]\n  flag=on  \r\n"},
        {"an entry without = set empty is unchanged",
         "[S]\nflag\n",
         {{"S", "flag", ""}},
         "[S]\nflag\n"},
        {"value holding = and ; ", "[S]\nk=a=b\n", {{"S", "k", "c=d ; e"}}, "[S]\nk=c=d ; e\n"},
        {"first key of the first section of a name",
         "[S]\nk=1\nk=2\n[S]\nk=3\n",
         {{"S", "k", "9"}},
         "[S]\nk=9\nk=2\n[S]\nk=3\n"},
        {"lines before the first header are no entries",
         "k=0\n[S]\nk=1\n",
         {{"S", "k", "9"}},
         "k=0\n[S]\nk=9\n"},
        {"a later edit of the same key wins",
         "[S]\nk=1\n",
         {{"S", "k", "2"}, {"S", "k", "3"}},
         "[S]\nk=3\n"},
        {"no last line end", "[S]\nk=1", {{"S", "k", "long value"}}, "[S]\nk=long value"},
        {"end-of-file mark stays", "[S]\r\nk=1\x1A", {{"S", "k", "2"}}, "[S]\r\nk=2\x1A"},
        {"UTF-8 byte order mark",
         "\xEF\xBB\xBF[S]\nk=1\n",
         {{"S", "k", "\xC3\xA9"}},
         "\xEF\xBB\xBF[S]\nk=\xC3\xA9\n"},
        {"Windows-1252: undecodable bytes elsewhere stay",
         "[S]\n; \x81\x8D\nk=caf\xE9\nj=\x80\n",
         {{"S", "k", "\xE2\x82\xAC"}},
         "[S]\n; \x81\x8D\nk=\x80\nj=\x80\n"},
        {"Windows-1252 made ASCII reads alike",
         "[S]\nk=caf\xE9\n",
         {{"S", "k", "cafe"}},
         "[S]\nk=cafe\n"},
        {"UTF-8 BOM before Windows-1252 text",
         "\xEF\xBB\xBF[S]\nk=caf\xE9\n",
         {{"S", "k", "na\xC3\xAFve"}},
         "\xEF\xBB\xBF[S]\nk=na\xEFve\n"},
        {"UTF-16 LE with a BOM",
         "\xFF\xFE" + utf16le("[S]\r\nk = 1\r\n"),
         {{"S", "k", "xy"}},
         "\xFF\xFE" + utf16le("[S]\r\nk = xy\r\n")},
        {"UTF-16 LE without a BOM",
         utf16le("[Section]\nkey=value\n"),
         {{"Section", "key", "v"}},
         utf16le("[Section]\nkey=v\n")},
        {"UTF-32 BE",
         "\0\0\xFE\xFF"s + utf32be("[S]\nk\n"),
         {{"S", "k", "on"}},
         "\0\0\xFE\xFF"s + utf32be("[S]\nk=on\n")},
        {"added key after the section's last entry, before its comments",
         "[S]\r\na=1\r\n; end of S\r\n\r\n[T]\n",
         {{"S", "b", "2"}},
         "[S]\r\na=1\r\nb=2\r\n; end of S\r\n\r\n[T]\n",
         NewEntries::Added},
        {"added key in a section without entries",
         "[S]\n; none\n",
         {{"S", "b", "2"}},
         "[S]\nb=2\n; none\n",
         NewEntries::Added},
        {"added section at the end, a last line without end gains the first one",
         "[S]\r\na=1",
         {{"T", "b", "2"}, {"S", "c", "3"}},
         "[S]\r\na=1\r\nc=3\r\n[T]\r\nb=2\r\n",
         NewEntries::Added},
        {"added section in an empty file",
         "",
         {{"T", "b", "2"}},
         "[T]\r\nb=2\r\n",
         NewEntries::Added},
        {"added section before the end-of-file mark",
         "[S]\nk=1\n\x1A",
         {{"T", "b", "2"}},
         "[S]\nk=1\n[T]\nb=2\n\x1A",
         NewEntries::Added},
        {"added in UTF-16",
         "\xFF\xFE" + utf16le("[S]\r\n"),
         {{"S", "b", "2"}},
         "\xFF\xFE" + utf16le("[S]\r\nb=2\r\n"),
         NewEntries::Added},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps a file left by one from being found by the next, which
        // matters because every case uses the same file name.
        ScratchDir dir;
        const std::string path = dir.file("f.ini");
        writeBytes(path, c.before);
        // All edits of a case go in one call. Two calls would also leave k=3 in the case of the
        // repeated key, but would not show how one call settles the two.
        EditOutcome done = iniSet(path, c.edits, c.entries);
        // Setting the bare entry "flag" to an empty value changes no byte, so this expects
        // Unchanged there and Written wherever the bytes differ.
        EXPECT_EQ(done.end, c.before == c.after ? EditEnd::Unchanged : EditEnd::Written);
        // Comparing the whole file, not the value alone, is what catches a lost blank, a converted
        // line end or a re-encoded comment.
        EXPECT_EQ(readBytes(path), c.after);
    }
}

// NotFound and Refused are told apart by end: the first is for a key or section that is missing
// while new entries are not allowed, the second for a name or value that cannot be written. The
// reasons are the full texts in order, so a change of wording has to be made here too.
struct RefusedCase {
    const char* name;
    std::string before;
    std::vector<ValueEdit> edits;
    EditEnd end;
    std::vector<std::string> reasons;
    NewEntries entries = NewEntries::Refused;
};

TEST(IniSet, RefusesWhatItCannotWriteAndWritesNothing) {
    const std::string file = "[S]\nk=1\n";
    // Not const, because two cases that need a longer explanation or a built value are appended
    // below.
    std::vector<RefusedCase> cases = {
        {"a key not there",
         file,
         {{"S", "k", "2"}, {"S", "x", "1"}, {"T", "k", "1"}},
         EditEnd::NotFound,
         {"no key 'x' in section 'S'", "no section 'T'"}},
        {"the key of a later section of the name",
         "[S]\n[S]\nk=1\n",
         {{"S", "k", "2"}},
         EditEnd::NotFound,
         {"no key 'k' in section 'S'"}},
        {"a line break",
         file,
         {{"S", "k", "a\nb"}},
         EditEnd::Refused,
         {"the value of key 'k' in section 'S' holds a line break"}},
        {"a leading tab",
         file,
         {{"S", "k", "\tb"}},
         EditEnd::Refused,
         {"the value of key 'k' in section 'S' begins with a space or tab, which the INI "
          "file's reader drops"}},
        {"a trailing space",
         file,
         {{"S", "k", "b "}},
         EditEnd::Refused,
         {"the value of key 'k' in section 'S' ends with a space or tab, which the INI file's "
          "reader drops"}},
        {"a control character",
         file,
         {{"S", "k", "a\x01"}},
         EditEnd::Refused,
         {"the value of key 'k' in section 'S' holds a control character that a section-list "
          "document cannot carry"}},
        {"a new key holding =",
         file,
         {{"S", "a=b", "1"}},
         EditEnd::Refused,
         {"the name of key 'a=b' in section 'S' holds \"=\", which would end the key there"},
         NewEntries::Added},
        {"a new key beginning with ;",
         file,
         {{"S", ";a", "1"}},
         EditEnd::Refused,
         {"the name of key ';a' in section 'S' begins with \";\", which would make the line no "
          "entry"},
         NewEntries::Added},
        {"a character Windows-1252 lacks",
         "[S]\nk=caf\xE9\n",
         {{"S", "k", "\xE4\xB8\xAD"}},
         EditEnd::Refused,
         {"the file's encoding (Windows-1252) cannot hold \"\xE4\xB8\xAD\" (line 2)"}},
    };
    // U+4E2D is 2D 4E in UTF-16 LE, so thirty of them bring 60 bytes without a zero. The ASCII
    // rest of the file, "[S]", "k=" and two line feeds, keeps just 7 zero bytes among 74, too few
    // for the text to be taken as UTF-16 without a byte order mark.
    std::string cjk;
    for (int i = 0; i < 30; ++i) cjk += "\xE4\xB8\xAD";
    // E9 before a line feed is no valid UTF-8, so the file reads as Windows-1252. The new value's
    // two characters become C3 A9 in that encoding, which is valid UTF-8 for a single other
    // character, and no other byte above 7F is left to contradict it.
    cases.push_back({"Windows-1252 bytes that would read as UTF-8",
                     "[A]\nk=\xE9\n",
                     {{"A", "k", "\xC3\x83\xC2\xA9"}},
                     EditEnd::Refused,
                     {"the new values would make the file read as UTF-8, not as Windows-1252, so "
                      "that its text would read otherwise"}});
    cases.push_back({"UTF-16 without a BOM that would no longer look so",
                     utf16le("[S]\nk=1\n"),
                     {{"S", "k", cjk}},
                     EditEnd::Refused,
                     {"the new values would make the file read as UTF-8, not as UTF-16LE, so that "
                      "its text would read otherwise"}});
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("f.ini");
        writeBytes(path, c.before);
        EditOutcome done = iniSet(path, c.edits, c.entries);
        EXPECT_EQ(done.end, c.end);
        // The first case gives three edits, of which one could be made. Both failures are expected
        // in one answer, and the bytes compared next show that the possible edit was not made
        // either.
        EXPECT_EQ(done.reasons, c.reasons);
        EXPECT_EQ(readBytes(path), c.before);
    }
}

TEST(IniSet, LeavesAFileWhoseValuesAreSoUnwritten) {
    ScratchDir dir;
    const std::string path = dir.file("f.ini");
    writeBytes(path, "[S]\nk = same\n");
    // A time far in the past, for both access and modification, makes a write visible: it would
    // bring the modification time to the present. With the file's fresh times, a quick rewrite
    // could go unnoticed.
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    struct stat before {};
    ::stat(path.c_str(), &before);
    EXPECT_EQ(iniSet(path, {{"S", "k", "same"}}).end, EditEnd::Unchanged);
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The time tells of a rewrite in place, the inode of a new file moved over the old one; either
    // alone would miss the other way of saving.
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// A copy of the old content left beside the file says a save of it was cut short while it was
// rewritten in place: the file may be torn, so even an edit with nothing to write says so.
TEST(IniSet, RefusesAFileWhoseSaveWasCutShort) {
    ScratchDir dir;
    const std::string path = dir.file("f.ini");
    writeBytes(path, "[S]\nk=new\n");
    // The name has to be built from the edited file's own: a dot, "f.ini", then ".velmora-old".
    // Under another name the copy would not be tied to this file and the edit below would end as
    // Unchanged.
    writeBytes(dir.file(".f.ini.velmora-old"), "[S]\nk=old\n");
    try {
        iniSet(path, {{"S", "k", "new"}});
        // Reached when nothing was thrown; it fails the test and returns. An error of another type
        // is not caught here and fails the test as well.
        FAIL() << "no error";
    } catch (const velmora::Error& e) {
        // Part of the description is matched, so the text around it, such as the path, is free to
        // change.
        EXPECT_NE(e.description().find("an earlier save of it did not finish"), std::string::npos)
            << e.description();
    }
    EXPECT_EQ(readBytes(path), "[S]\nk=new\n");
}

TEST(IniSet, RefusesAFileThatIsNoText) {
    ScratchDir dir;
    const std::string path = dir.file("f.ini");
    // The s suffix makes a string of the literal's full length; without it the text would stop
    // before the NUL and be an ordinary file. The NUL stands on the third line, after the header
    // and the entry.
    writeBytes(path, "[S]\nk=1\n;\0\n"s);
    try {
        iniSet(path, {{"S", "k", "2"}});
        FAIL() << "no error";
    } catch (const velmora::Error& e) {
        EXPECT_NE(e.description().find("holds NUL bytes, the first on line 3"), std::string::npos)
            << e.description();
    }
}

TEST(IniGet, AnswersAsTheConvertedDocumentWould) {
    ScratchDir dir;
    const std::string path = dir.file("f.ini");
    // Each oddity serves a question below: an entry before any header, blanks around a name and
    // value, a bare name, a repeated key, an empty value and a second section of the same name.
    writeBytes(path, "k=top\n[S]\n  a  =  one two  \nflag\na=dup\n[T]\nb=\n[S]\nc=later\n");
    struct Ask {
        const char* section;
        const char* key;
        // No value means that the key was not found, an empty string that it is there with nothing
        // after it; "flag" and "b=" both give the latter.
        std::optional<std::string> answer;
    };
    // The key c stands only in the second [S], and the first section of a name is the one
    // searched, so it has no answer. Names are compared with case, and an empty section name does
    // not reach the entry above the first header.
    const std::vector<Ask> asks = {
        {"S", "a", "one two"},    {"S", "flag", ""},        {"T", "b", ""},
        {"S", "c", std::nullopt}, {"s", "a", std::nullopt}, {"", "k", std::nullopt},
        {"T", "x", std::nullopt},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(std::string(a.section) + "/" + a.key);
        EXPECT_EQ(iniGet(path, a.section, a.key), a.answer);
    }
}

}  // namespace

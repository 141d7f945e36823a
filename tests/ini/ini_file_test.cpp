// The INI view's file: what keeps a view text from being saved as it reads back, and how a
// change on disk is told, also one whose modification time was put back.
#include "ini/ini_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"

using namespace velmora::ini;
using namespace std::string_literals;
using velmora::platform::Encoding;
using velmora::test::ScratchDir;
using velmora::test::writeBytes;
namespace fs = std::filesystem;

namespace {

using Kind = SaveHindrance::Kind;

// The last three fields count for some kinds only: line for any hindrance, character for
// NotInEncoding, readAs for ReadsOtherwise. Lines are counted from 1 in the view text, not in the
// file.
struct HindranceCase {
    const char* what;
    std::string file;
    std::string view;
    SaveEncoding as;
    std::optional<Kind> kind;  // none: saved as it reads back
    size_t line = 0;
    char32_t character = 0;
    Encoding readAs = Encoding::Utf8;
};

TEST(IniFile, TellsWhatKeepsAViewTextFromReadingBackAsShown) {
    const std::vector<HindranceCase> cases = {
        {"Windows-1252 holds \xC3\xA9", "k=caf\xE9\r\n", "k=caf\xC3\xA9s\n", SaveEncoding::AsRead,
         std::nullopt},
        {"Windows-1252 lacks \xE4\xB8\xAD", "k=caf\xE9\r\n", "k=1\nj=\xE4\xB8\xAD\n",
         SaveEncoding::AsRead, Kind::NotInEncoding, 2, U'\u4e2d'},
        {"as UTF-8 it is held", "k=caf\xE9\r\n", "k=1\nj=\xE4\xB8\xAD\n", SaveEncoding::Utf8,
         std::nullopt},
        {"behind a UTF-8 byte order mark, Windows-1252 still", "\xEF\xBB\xBFk=caf\xE9\r\n",
         "j=\xE4\xB8\xAD\n", SaveEncoding::AsRead, Kind::NotInEncoding, 1, U'\u4e2d'},
        {"a NUL before a character the encoding lacks", "k=caf\xE9\r\n",
         "\xE4\xB8\xAD\nk=1\nj=\0\n"s, SaveEncoding::AsRead, Kind::Nul, 3},
        {"a NUL, as UTF-8 too", "k=1\n", "k=1\r\nj=\0\n"s, SaveEncoding::Utf8, Kind::Nul, 2},
        {"Windows-1252 made valid UTF-8", "k=caf\xE9\r\nj=\xC3\xA9\r\n", "j=\xC3\x83\xC2\xA9\n",
         SaveEncoding::AsRead, Kind::ReadsOtherwise, 1, 0, Encoding::Utf8},
        {"the same as UTF-8", "k=caf\xE9\r\nj=\xC3\xA9\r\n", "j=\xC3\x83\xC2\xA9\n",
         SaveEncoding::Utf8, std::nullopt},
        {"a leading U+FEFF would be read as a byte order mark", "k=1\n", "\xEF\xBB\xBFk=1\n",
         SaveEncoding::Utf8, Kind::ReadsOtherwise, 1, 0, Encoding::Utf8},
        {"UTF-16 keeps U+FFFD of a lone surrogate", "\xFF\xFEk\0=\0\x00\xD8\r\0\n\0"s,
         "k=\xEF\xBF\xBD\n", SaveEncoding::AsRead, std::nullopt},
    };
    for (const HindranceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is made from bytes in memory, so the encoding is judged from the case's content
        // with no disk involved.
        IniFile ini(c.file, {});
        std::optional<SaveHindrance> h = ini.hindranceTo(c.view, c.as);
        // An assertion, not an expectation, since the code below reads both optionals and must not
        // do so when just one of them has a value.
        ASSERT_EQ(h.has_value(), c.kind.has_value());
        if (!h) {
            // The other half of the promise: where no hindrance is told, making the bytes for the
            // same text and encoding has to succeed.
            EXPECT_NO_THROW(ini.bytesFor(c.view, c.as));
            continue;
        }
        EXPECT_EQ(h->kind, *c.kind);
        EXPECT_EQ(h->line, c.line);
        if (h->kind == Kind::NotInEncoding) {
            EXPECT_EQ(h->character, c.character);
        }
        if (h->kind == Kind::ReadsOtherwise) {
            EXPECT_EQ(h->readAs, c.readAs);
        }
        // A text that cannot be saved as shown cannot be what the file holds, so holds must not
        // answer yes by comparing a lossy form of it.
        EXPECT_FALSE(ini.holds(c.view));
    }
}

// Both parts are compared, since two changes within one second differ in the nanoseconds alone.
bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The status change time moves with the clock's tick: until it has moved on from the read,
// the times are put back once more, as the change itself did.
void untilTheStatusTimeMovesOn(const std::string& path, const struct stat& read) {
    // The loop has no condition of its own: it ends when the status time differs, or when an
    // assertion fails, which returns from this function but not from the calling test.
    for (struct stat st{};;) {
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (!sameTime(st.st_ctim, read.st_ctim))
            return;
        // Setting the times to what they are leaves them equal but makes the system renew the
        // status change time, the one time that cannot be set by this call.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

// Gives 0 when the whole command succeeded. The callers put paths in single quotes for the shell,
// so a path holding such a quote would break the command.
int run(const std::string& command) {
    return std::system(command.c_str());
}

struct DiskCase {
    const char* what;
    std::function<void(const ScratchDir&, const std::string&)> change;
    DiskChange::Kind kind;
};

TEST(IniFile, TellsAChangeOnDiskByItsStatusTimeAndWhereThePathLeads) {
    const std::vector<DiskCase> cases = {
        {"nothing", [](const ScratchDir&, const std::string&) {}, DiskChange::Kind::None},
        {"same size, copied over with its times (cp -p)",
         [](const ScratchDir& d, const std::string& path) {
             // "[Them]\r\n" and "[Ours]\r\n" are both 8 bytes. The new file first takes the old
             // one's times, then cp -p writes it over the existing file and carries the times
             // along, so size, inode and modification time all stay.
             writeBytes(d.file("theirs.ini"), "[Them]\r\n");
             ASSERT_EQ(run("touch -r '" + path + "' '" + d.file("theirs.ini") + "' && cp -p '" +
                           d.file("theirs.ini") + "' '" + path + "'"),
                       0);
         },
         DiskChange::Kind::Changed},
        {"same size, times put back (touch -r)",
         [](const ScratchDir& d, const std::string& path) {
             // The modification time is parked on a second file before the write and fetched back
             // after it; the order matters, as the write would otherwise have replaced the time to
             // be kept.
             ASSERT_EQ(run("touch -r '" + path + "' '" + d.file("times") + "'"), 0);
             writeBytes(path, "[Them]\r\n");
             ASSERT_EQ(run("touch -r '" + d.file("times") + "' '" + path + "'"), 0);
         },
         DiskChange::Kind::Changed},
        {"replaced by a link to another file",
         [](const ScratchDir& d, const std::string& path) {
             // The link's target has the same content as the file it replaces, so the answer has
             // to come from where the path leads, not from the bytes.
             writeBytes(d.file("notes.ini"), "[Ours]\r\n");
             fs::remove(path);
             fs::create_symlink("notes.ini", path);
         },
         DiskChange::Kind::LeadsElsewhere},
        {"deleted", [](const ScratchDir&, const std::string& path) { fs::remove(path); },
         DiskChange::Kind::None},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = dir.file("a.ini");
        writeBytes(path, "[Ours]\r\n");
        writeBytes(dir.file("times"), "");
        IniFile ini = IniFile::readWithText(path).file;
        // Taken after the read and before the change, as the state that the later times are
        // measured against.
        struct stat read {};
        ASSERT_EQ(::stat(path.c_str(), &read), 0);
        c.change(dir, path);
        struct stat now {};
        // The other cases keep out of this: with the path deleted, stat would fail, and with
        // nothing changed, renewing the status time would itself look like a change.
        if (c.kind == DiskChange::Kind::Changed) {
            untilTheStatusTimeMovesOn(path, read);
            // Only the status change time tells it.
            ASSERT_EQ(::stat(path.c_str(), &now), 0);
            ASSERT_EQ(now.st_ino, read.st_ino);
            ASSERT_EQ(now.st_size, read.st_size);
            ASSERT_TRUE(sameTime(now.st_mtim, read.st_mtim));
        }
        DiskChange change = ini.changeOnDisk(path);
        EXPECT_EQ(change.kind, c.kind);
        EXPECT_EQ(ini.changedOnDisk(path), c.kind != DiskChange::Kind::None);
        if (c.kind == DiskChange::Kind::LeadsElsewhere) {
            // Both sides are resolved, because the scratch folder may itself lie behind a link.
            // The old place is put together from the resolved folder and the name, since resolving
            // the path now would follow the new link to notes.ini.
            EXPECT_EQ(change.leadsTo, fs::canonical(dir.file("notes.ini")).string());
            EXPECT_EQ(change.ledTo, fs::canonical(dir.path()).string() + "/a.ini");
        }
    }
}

// Read in pieces that report the bytes read; a stop asked for ends the read with nothing.
TEST(IniFile, AWatchedReadCountsTheFileAndStopsWhenAsked) {
    ScratchDir dir;
    const std::string path = dir.file("big.ini");
    // Each line carries the offset it begins at, the first being "key=5" after the five bytes of
    // the header. Over 3 MiB no two lines are alike, so a piece lost, repeated or swapped shows in
    // the comparison.
    std::string text = "[A]\r\n";
    while (text.size() < (size_t(3) << 20)) text += "key=" + std::to_string(text.size()) + "\r\n";
    writeBytes(path, text);
    velmora::platform::WorkProgress watched;
    std::optional<IniFile::Read> read =
        IniFile::readWithText(path, velmora::platform::Progress(watched));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->file.viewText(), text);
    EXPECT_EQ(watched.done(), text.size());
    EXPECT_EQ(watched.total(), text.size());
    EXPECT_EQ(std::string(watched.stage()), "Reading the INI file");

    velmora::platform::WorkProgress stopped;
    // Asked for before the read begins, so the outcome does not depend on timing.
    stopped.requestStop();
    EXPECT_FALSE(IniFile::readWithText(path, velmora::platform::Progress(stopped)));
}

}  // namespace

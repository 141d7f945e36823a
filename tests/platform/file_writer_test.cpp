/*
 * Saves files in scratch folders and checks both the outcome and what is left beside the target:
 * content, inode, mode, owner, attributes and the number of directory entries. The inode tells the
 * two ways of saving apart, since a replaced file gets a new one and a file rewritten in place
 * keeps its own; a second hard link is the usual means of forcing the latter. Saves that need
 * another user, a resource limit, a private mount or a violent end run in a forked child, which
 * reports through its exit code or signal.
 */
#include "platform/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/error.h"
#include "platform/recovery_copy.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using velmora::platform::saveFile;
using velmora::platform::saveFileWith;
using namespace velmora::test;

namespace {

// The user id that Linux systems customarily give to nobody. The tests take kNobody - 1 as a
// second foreign user, so that three distinct owners are at hand when they run as root.
constexpr uid_t kNobody = 65534;

// Counts names directly in the folder, hidden ones included and a subfolder as one. An unnamed
// file has no entry and is not counted.
size_t filesIn(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Looks at a link itself, not at its target. The result of lstat is not checked: for a missing
// path the fields stay zero.
struct stat statOf(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

// How the new content reaches the writer: as bytes, or whole in an unnamed file beside the
// target, which may itself become the file.
enum class Given { Bytes, ScratchFile };

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function but not its
// caller, which goes on with its own checks.
void saveGiven(Given given, const std::string& path, const std::string& bytes) {
    if (given == Given::Bytes)
        return saveFile(path, bytes);
    velmora::platform::UniqueFd content = velmora::platform::scratchFileFor(path);
    ASSERT_TRUE(content);
    ASSERT_TRUE(velmora::platform::writeAll(content.get(), bytes));
    // Writing left the offset at the end, so it is put back for a save that copies from the
    // current position.
    ASSERT_EQ(::lseek(content.get(), 0, SEEK_SET), 0);
    velmora::platform::saveFileFrom(path, content.get());
}

const char* nameOf(Given given) {
    return given == Given::Bytes ? "given as bytes" : "given in a scratch file";
}

// The errno of a failed save, 0 when it succeeded.
int saveError(const std::string& path, const std::string& bytes, Given given = Given::Bytes) {
    try {
        saveGiven(given, path, bytes);
        return 0;
    } catch (const velmora::Error& e) {
        // The number also serves as a child's exit code, of which wait keeps the low eight bits;
        // the errors expected here, such as EACCES (13) and EFBIG (27), fit. Exceptions of other
        // types pass through.
        return static_cast<int>(e.number());
    }
}

// Runs body in a child process and returns its wait status; body's result is the exit code.
int inChild(const std::function<int()>& body) {
    // A failed EXPECT in the child is recorded in the child's copy of the test state, so the
    // parent learns the outcome from the wait status alone. The child leaves by _exit, which keeps
    // it from running the parent's destructors, and with them the cleanup of the scratch folder, a
    // second time.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 99 when body throws, a code that no test expects as its result.
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int asNobody(const std::function<int()>& body) {
    return inChild([&] {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. Exit code 98 tells a failed drop from a failed save.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return 98;
        return body();
    });
}

TEST(FileWriter, KeepsWhatTheUserHasOfARegularFile) {
    struct Case {
        const char* what;
        std::function<std::string(const ScratchDir&)> prepare;  // returns the path to save to
        std::function<void(const ScratchDir&)> check;
        // Set where the preparation gives a file to another user, which takes root.
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"mode",
         [](const ScratchDir& d) {
             writeBytes(d.file("a"), "old");
             ::chmod(d.file("a").c_str(), 0640);
             return d.file("a");
         },
         [](const ScratchDir& d) { EXPECT_EQ(statOf(d.file("a")).st_mode & 07777, 0640u); }},
        {"a link, kept, its target written",
         [](const ScratchDir& d) {
             writeBytes(d.file("real"), "old");
             // The relative target is resolved from the link's own folder, not from the current
             // directory.
             fs::create_symlink("real", d.path() / "link");
             return d.file("link");
         },
         [](const ScratchDir& d) {
             EXPECT_TRUE(fs::is_symlink(d.path() / "link"));
             EXPECT_EQ(readBytes(d.file("real")), "new");
         }},
        {"a link into another folder",
         [](const ScratchDir& d) {
             fs::create_directory(d.path() / "sub");
             writeBytes(d.file("sub/real"), "old");
             fs::create_symlink("sub/real", d.path() / "link");
             return d.file("link");
         },
         [](const ScratchDir& d) { EXPECT_EQ(readBytes(d.file("sub/real")), "new"); }},
        {"a second hard link sees the new text",
         [](const ScratchDir& d) {
             writeBytes(d.file("a"), "old");
             fs::create_hard_link(d.path() / "a", d.path() / "b");
             return d.file("a");
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(readBytes(d.file("b")), "new");
             // The same inode under both names shows that the file was rewritten in place. A
             // rename would have put a new file under "a" and left "b" with the old text.
             EXPECT_EQ(statOf(d.file("a")).st_ino, statOf(d.file("b")).st_ino);
         }},
        {"another user's file keeps its owner",
         [](const ScratchDir& d) {
             writeBytes(d.file("a"), "old");
             EXPECT_EQ(::chown(d.file("a").c_str(), kNobody, kNobody), 0);
             ::chmod(d.file("a").c_str(), 0600);
             return d.file("a");
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(statOf(d.file("a")).st_uid, kNobody);
             EXPECT_EQ(statOf(d.file("a")).st_gid, kNobody);
             EXPECT_EQ(statOf(d.file("a")).st_mode & 07777, 0600u);
         },
         true},
        {"a name of 250 bytes",
         [](const ScratchDir& d) {
             // Linux file systems commonly allow 255 bytes for a name, so a temporary name built
             // by adding more than five bytes to this one would be refused.
             writeBytes(d.file(std::string(250, 'n')), "old");
             return d.file(std::string(250, 'n'));
         },
         [](const ScratchDir&) {}},
        {"a new file", [](const ScratchDir& d) { return d.file("fresh"); },
         [](const ScratchDir& d) { EXPECT_TRUE(fs::is_regular_file(d.path() / "fresh")); }},
    };
    for (Given given : {Given::Bytes, Given::ScratchFile})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + nameOf(given));
            if (c.needsRoot && !runningAsRoot())
                continue;
            ScratchDir dir;
            std::string target = c.prepare(dir);
            // Counted after the preparation, so that links and folders the case made itself are
            // not taken for leftovers.
            size_t before = filesIn(dir.path());
            saveGiven(given, target, "new");
            EXPECT_EQ(readBytes(target), "new");
            c.check(dir);
            // The new file starts from an empty folder: before is 0 and the save adds one entry,
            // hence the floor of 1. In the other cases the count may not grow.
            EXPECT_LE(filesIn(dir.path()), std::max<size_t>(before, 1)) << "nothing is left beside";
        }
}

// An unnamed file beside the target takes its place as it is, its bytes not copied again; one
// in memory, or on another file system, is copied.
TEST(FileWriter, AScratchFileBesideTheTargetBecomesTheFile) {
    ScratchDir dir;
    const std::string target = dir.file("a");
    writeBytes(target, "old");
    velmora::platform::UniqueFd beside = velmora::platform::scratchFileFor(target);
    ASSERT_TRUE(velmora::platform::writeAll(beside.get(), "new"));
    // The inode is noted before the save; finding it under the target's name afterwards proves
    // that this very file was put in place.
    struct stat made {};
    ASSERT_EQ(::fstat(beside.get(), &made), 0);
    velmora::platform::saveFileFrom(target, beside.get());
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(statOf(target).st_ino, made.st_ino);
    // The scratch file had no entry until it took the target's name, and the old file lost its
    // own, so one name remains.
    EXPECT_EQ(filesIn(dir.path()), 1u);

    velmora::platform::UniqueFd inMemory = velmora::platform::memoryFile();
    ASSERT_TRUE(velmora::platform::writeAll(inMemory.get(), "newer"));
    // This content has to be copied, unlike the file beside the target, which is taken whole and
    // was not rewound.
    ASSERT_EQ(::lseek(inMemory.get(), 0, SEEK_SET), 0);
    velmora::platform::saveFileFrom(target, inMemory.get());
    EXPECT_EQ(readBytes(target), "newer");
    struct stat memory {};
    ASSERT_EQ(::fstat(inMemory.get(), &memory), 0);
    EXPECT_EQ(memory.st_nlink, 0u) << "the file in memory stays where it was";
}

TEST(FileWriter, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    // Permission bits do not hold root back, so the save must run as a user whom they stop.
    if (!runningAsRoot())
        GTEST_SKIP() << "needs another user to drop to";
    ScratchDir dir;
    fs::create_directory(dir.path() / "locked");
    std::string f = dir.file("locked/a");
    writeBytes(f, "old text");
    // Nobody owns the file and can open it for writing, but the folder's mode 0555 forbids making
    // a new file beside it. The outer folder gets 0755 so that nobody can reach the path.
    ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir.path() / "locked").c_str(), 0555);
    int status = asNobody([&] { return saveError(f, "new"); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBytes(f), "new");
    EXPECT_EQ(filesIn(dir.path() / "locked"), 1u);
}

TEST(FileWriter, FailuresSayWhatTheyAreAndChangeNothing) {
    ScratchDir dir;
    std::string kept = dir.file("kept");
    writeBytes(kept, "keep");
    // The second link gives both names one inode and has the file rewritten in place, so reading
    // "kept" also shows what a save through "kept2" did.
    fs::create_hard_link(kept, dir.path() / "kept2");
    fs::create_directory(dir.path() / "sub");
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    struct Case {
        const char* what;
        std::string path;
        int err;
    };
    const std::vector<Case> cases = {
        {"a missing folder", dir.file("missing/x"), ENOENT},
        {"a folder", dir.file("sub"), EISDIR},
        {"a full disk", "/dev/full", ENOSPC},
        {"a FIFO no program reads", dir.file("fifo"), ENXIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(saveError(c.path, "x"), c.err);
    }
    // A writer that fails: the old file stays, replaced or written in place.
    for (const char* name : {"kept", "kept2"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(saveFileWith(dir.file(name),
                                  [](int fd) {
                                      // Part of the new content is written before the failure, so
                                      // a save that had already touched the old file would show
                                      // it.
                                      velmora::platform::writeAll(fd, "partial");
                                      errno = EIO;
                                      return false;
                                  }),
                     velmora::Error);
        EXPECT_EQ(readBytes(kept), "keep");
    }
    // The comma expression sets errno and then returns false, which is how a writer reports its
    // failure.
    EXPECT_THROW(saveFileWith(dir.file("never"), [](int) { return errno = EIO, false; }),
                 velmora::Error);
    EXPECT_FALSE(fs::exists(dir.path() / "never")) << "a file the save created goes again";
    // The four entries are kept, kept2, sub and fifo.
    EXPECT_EQ(filesIn(dir.path()), 4u);
    // Root may write a file of mode 0444, so the refusal can be seen only by another user. The
    // folder would still allow a rename over the file, yet the save has to respect the file's own
    // mode.
    if (!runningAsRoot()) {
        ::chmod(kept.c_str(), 0444);
        EXPECT_EQ(saveError(kept, "lost"), EACCES);
        EXPECT_EQ(readBytes(kept), "keep");
    }
}

// Its old content could not be kept while it is rewritten, so a save ended halfway would lose it.
TEST(FileWriter, AFileThatCannotBeReadIsNotRewrittenInPlace) {
    ScratchDir dir;
    std::string f = dir.file("doc.xml");
    writeBytes(f, "old");
    // The second link calls for a rewrite in place. Mode 0200 then lets the owner open the file
    // for writing but not for reading.
    fs::create_hard_link(f, dir.path() / "link.xml");
    ::chmod(f.c_str(), 0200);
    int err = 0;
    // Root can read the file whatever its mode, so the save is made by nobody, who is given the
    // file and access to the folder.
    if (runningAsRoot()) {
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
        int status = asNobody([&] { return saveError(f, "new"); });
        ASSERT_TRUE(WIFEXITED(status));
        // The child's exit code is the errno that saveError returned.
        err = WEXITSTATUS(status);
    } else {
        err = saveError(f, "new");
        ::chmod(f.c_str(), 0600);
    }
    EXPECT_EQ(err, EACCES);
    EXPECT_EQ(readBytes(f), "old");
    EXPECT_EQ(filesIn(dir.path()), 2u);
}

TEST(FileWriter, AFileSizeLimitIsAnErrorWithTheOldFileWhole) {
    ScratchDir dir;
    // One file to be replaced and one, with a second link, to be rewritten in place: the limit
    // strikes a new file in the first case and has to spare the existing one in the second.
    std::string single = dir.file("single"), linked = dir.file("linked");
    writeBytes(single, "old");
    writeBytes(linked, "old");
    fs::create_hard_link(linked, dir.path() / "linked2");
    for (const std::string& f : {single, linked}) {
        SCOPED_TRACE(f);
        // The limit is set in a child because it lasts for the life of the process, and a lowered
        // hard limit cannot be raised again without privilege.
        int status = inChild([&] {
            struct rlimit lim {
                4096, 4096
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            // The 100,000 bytes run past the limit of 4096. The kernel then sends SIGXFSZ, which
            // kills by default, and write gives EFBIG only if the signal is ignored, blocked or
            // handled.
            return saveError(f, std::string(100'000, 'x'));
        });
        ASSERT_TRUE(WIFEXITED(status)) << "no death by SIGXFSZ";
        EXPECT_EQ(WEXITSTATUS(status), EFBIG);
        EXPECT_EQ(readBytes(f), "old");
    }
    // The entries are single, linked and linked2.
    EXPECT_EQ(filesIn(dir.path()), 3u);
}

TEST(FileWriter, ASignalDuringASaveLeavesNoFileAndEndsByThatSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool linked : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (linked ? ", hard link" : ""));
            ScratchDir dir;
            std::string f = dir.file("doc.xml");
            writeBytes(f, "old");
            if (linked)
                fs::create_hard_link(f, dir.path() / "other");
            int status = inChild([&] {
                saveFileWith(f, [&](int fd) {
                    std::string chunk(1 << 20, 'x');
                    // The signal is sent after the fifth of eight chunks, with 5 MiB written and 3
                    // MiB still to come, so it arrives in the middle of the save.
                    for (int i = 0; i < 8; ++i) {
                        if (!velmora::platform::writeAll(fd, chunk))
                            return false;
                        if (i == 4)
                            ::kill(::getpid(), sig);
                    }
                    return true;
                });
                return 0;
            });
            // Death by the signal itself is required, not an exit with some code: the parent, such
            // as a shell, can then see that the program was interrupted.
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(readBytes(f), "old");
            // One entry for the document and, in the linked case, one for its other name.
            EXPECT_EQ(filesIn(dir.path()), linked ? 2u : 1u);
        }
    }
}

TEST(FileWriter, APipeOrDeviceIsWrittenAsItStands) {
    ScratchDir dir;
    // A file opened for appending, handed over as a descriptor (as `>> log` hands stdout).
    std::string log = dir.file("log");
    writeBytes(log, "old\n");
    // On Linux, opening /dev/fd/N makes a new open file description, which does not take over
    // O_APPEND and would write from offset 0. Finding the new line after the old one shows that
    // the save kept to the descriptor's way of writing.
    int appending = ::open(log.c_str(), O_WRONLY | O_APPEND);
    saveFile("/dev/fd/" + std::to_string(appending), "new\n");
    ::close(appending);
    EXPECT_EQ(readBytes(log), "old\nnew\n");

    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    saveFile("/proc/self/fd/" + std::to_string(p[1]), "through a pipe");
    ::close(p[1]);
    char buf[64] = {};
    // "through a pipe" is 14 bytes. The buffer starts zeroed, so the text read is terminated for
    // the comparison as a string.
    EXPECT_EQ(::read(p[0], buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "through a pipe");
    ::close(p[0]);

    std::string fifo = dir.file("fifo");
    ::mkfifo(fifo.c_str(), 0600);
    std::string got;
    // Opening a FIFO for reading blocks until a writer opens it, so this has to run in a thread
    // beside the save.
    std::thread reader([&] {
        std::ifstream in(fifo);
        std::getline(in, got);
    });
    // The reader may not have opened it yet: a FIFO without a reader is refused, not waited on.
    int err = ENXIO;
    // Up to 500 tries with pauses of 10 ms give the reader about five seconds to open its end. Any
    // other error stops the loop at once.
    for (int i = 0; i < 500 && err == ENXIO; ++i) {
        err = saveError(fifo, "to a FIFO\n");
        if (err == ENXIO)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, "to a FIFO");
    // The FIFO must still be there, not a regular file renamed over it.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A save killed between naming its new file and renaming it leaves the file; the next save in
// the folder removes it, and nothing else: not a file of another name or of a user neither
// saving nor owning the document, nor one whose writer still runs (it holds the file's lock).
TEST(FileWriter, ASaveRemovesTheNewFilesOfDeadSavesBesideIt) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool removed;
        bool needsRoot = false;
    };
    // An flock lock lasts as long as its open file description, so the descriptors are kept here
    // until the test ends. Closing one earlier would make its file look like that of a dead save.
    std::vector<velmora::platform::UniqueFd> held;
    // The name that counts is the prefix and exactly eight lower-case letters or digits:
    // "abcd1234" fits, while "abcd123" has seven, "abcd12345" has nine and "ABCD1234" is in
    // capitals. The folder and the link have fitting names and stay because they are not regular
    // files.
    const std::vector<Case> cases = {
        {".velmora-abcd1234", [](const std::string& p) { writeBytes(p, "left"); }, true},
        {".velmora-live1234",
         [&](const std::string& p) {
             writeBytes(p, "being written");
             held.emplace_back(::open(p.c_str(), O_RDONLY));
             ::flock(held.back().get(), LOCK_EX);
         },
         false},
        {".velmora-abcd123", [](const std::string& p) { writeBytes(p, "mine"); }, false},
        {".velmora-ABCD1234", [](const std::string& p) { writeBytes(p, "mine"); }, false},
        {".velmora-abcd12345", [](const std::string& p) { writeBytes(p, "mine"); }, false},
        {".velmora-dir12345", [](const std::string& p) { fs::create_directory(p); }, false},
        {".velmora-link1234", [](const std::string& p) { fs::create_symlink("doc.xml", p); },
         false},
        {".velmora-owner123",
         [](const std::string& p) {
             writeBytes(p, "left by a save of nobody's document");
             ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
         },
         true, true},
        {".velmora-strange1",
         [](const std::string& p) {
             writeBytes(p, "another user's");
             ASSERT_EQ(::chown(p.c_str(), kNobody - 1, kNobody - 1), 0);
         },
         false, true},
    };
    ScratchDir dir;
    std::string doc = dir.file("doc.xml");
    writeBytes(doc, "old");
    if (runningAsRoot()) {
        // With the document given to nobody, a leftover of nobody's belongs to the document's
        // owner and goes, while one of kNobody - 1 belongs to neither party and stays.
        ASSERT_EQ(::chown(doc.c_str(), kNobody, kNobody), 0);  // root saves nobody's document
    }
    for (const auto& c : cases)
        if (!c.needsRoot || runningAsRoot())
            c.make(dir.file(c.name));
    saveFile(doc, "new");
    EXPECT_EQ(readBytes(doc), "new");
    for (const auto& c : cases) {
        if (c.needsRoot && !runningAsRoot())
            continue;
        // symlink_status looks at the link itself; following it would answer for doc.xml instead.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir.path() / c.name)), !c.removed) << c.name;
    }
}

// A POSIX access list as the kernel stores it in system.posix_acl_access and _default.
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    // The value the kernel uses for entries that name no particular user or group, such as the
    // mask.
    uint32_t id = 0xFFFFFFFF;
};
// The tag values of the kernel's format.
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

// The entries must come in the order owner, named users, owning group, mask, others, and a named
// user requires a mask, or the kernel rejects the list. The result is 4 bytes of version and 8 for
// each entry, so five entries make 44 bytes.
std::string aclBytes(const std::vector<AclEntry>& entries) {
    std::string bytes;
    // Writes the low bytes first, as the format demands on any machine: put(2, 4) appends 02 00 00
    // 00.
    auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return bytes;
}

// Flag 0 both creates the attribute and replaces an existing one. A false result leaves the caller
// to decide whether to skip the case.
bool setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// What decides who may read a file, and what else it carries besides its content: mode, owner
// and every extended attribute, the access list among them, as one line to compare.
std::string attributesOf(const std::string& path) {
    struct stat st = statOf(path);
    char head[64];
    std::snprintf(head, sizeof head, "mode %04o, owner %u:%u", st.st_mode & 07777, st.st_uid,
                  st.st_gid);
    std::string names(4096, '\0');
    // The call returns the length of a list of names, each ended by a null; an error gives -1 and
    // is taken as an empty list.
    names.resize(static_cast<size_t>(
        std::max<ssize_t>(0, ::llistxattr(path.c_str(), names.data(), names.size()))));
    // The map sorts by name, since the order in which the file system lists attributes may differ
    // between the old file and its replacement.
    std::map<std::string, std::string> values;
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        // Values up to 256 bytes are read. For a longer one the call fails, and the attribute is
        // recorded as empty.
        std::string value(256, '\0');
        ssize_t n = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        value.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
        values[name] = value;
    }
    std::string line = head;
    for (const auto& [name, value] : values) {
        line += ", " + name + "=";
        // The bytes are taken as unsigned, because a negative char would be widened and print as
        // "ffffff80" instead of "80".
        for (unsigned char c : value) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", c);
            line += hex;
        }
    }
    return line;
}

TEST(FileWriter, AReplacementKeepsExactlyWhoMayReadAndWhatTheFileCarries) {
    // The owner reads and writes, nobody and the group read, the mask allows reading and others
    // get nothing.
    const std::string nobodyReads =
        aclBytes({{kUserObj, 6}, {kUser, 4, kNobody}, {kGroupObj, 4}, {kMask, 4}, {kOther, 0}});
    struct Case {
        const char* what;
        // Sets the file up; false where the file system or the user may not.
        std::function<bool(const std::string& file)> prepare;
        bool needsRoot = false;
        bool savedByNobody = false;  // the file and folder are nobody's, who saves
    };
    const std::vector<Case> cases = {
        {"no access list of its own in a folder with a default list, which it does not take",
         [&](const std::string& f) {
             // Files created in a folder with a default list inherit from it, and that includes a
             // new file which a save makes beside the document.
             std::string dir = fs::path(f).parent_path().string();
             if (!setAttribute(dir, "system.posix_acl_default",
                               aclBytes({{kUserObj, 7},
                                         {kUser, 7, kNobody},
                                         {kGroupObj, 5},
                                         {kMask, 7},
                                         {kOther, 5}})))
                 return false;
             // The document has just inherited a list too. It is removed and the mode set again,
             // so that a list found after the save can have come only from the save.
             writeBytes(f, "old");
             ::removexattr(f.c_str(), "system.posix_acl_access");
             return ::chmod(f.c_str(), 0640) == 0;
         }},
        {"an access list",
         [&](const std::string& f) {
             writeBytes(f, "old");
             return setAttribute(f, "system.posix_acl_access", nobodyReads);
         }},
        {"an access list whose mask is not the group's entry, and set-id bits",
         [&](const std::string& f) {
             writeBytes(f, "old");
             // On a file with a mask, chmod puts the group bits into the mask and leaves the
             // group's entry alone: 06750 gives a mask of 5 beside a group entry of 4. The list
             // must therefore be set before the mode.
             return setAttribute(f, "system.posix_acl_access", nobodyReads) &&
                    ::chmod(f.c_str(), 06750) == 0;
         }},
        {"a user attribute",
         [](const std::string& f) {
             writeBytes(f, "old");
             return setAttribute(f, "user.origin", "from the test");
         }},
        {"security and trusted attributes",
         [](const std::string& f) {
             writeBytes(f, "old");
             // Writing these attributes takes privileges that root normally has, hence the flag
             // below.
             return setAttribute(f, "security.velmora", "label") &&
                    setAttribute(f, "trusted.velmora", "kept");
         },
         true},
        {"a security attribute its owner may not set: the file is written in place",
         [](const std::string& f) {
             writeBytes(f, "old");
             // Nobody can set the user attribute on a new file but not the security one, so a
             // replacement would lose the label. Keeping the inode keeps both.
             return setAttribute(f, "security.velmora", "label") &&
                    setAttribute(f, "user.origin", "from the test");
         },
         true, true},
    };
    for (Given given : {Given::Bytes, Given::ScratchFile})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + nameOf(given));
            if (c.needsRoot && !runningAsRoot())
                continue;
            ScratchDir dir;
            // The document gets a folder of its own, as some cases change the folder's default
            // list or owner, and the scratch folder should keep its own.
            fs::create_directory(dir.path() / "sub");
            std::string f = dir.file("sub/doc.xml");
            if (!c.prepare(f)) {
                std::printf("left out, the file system or the user does not allow it: %s\n",
                            c.what);
                continue;
            }
            if (c.savedByNobody) {
                ::chmod(dir.path().c_str(), 0755);
                ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
                ASSERT_EQ(::chown((dir.path() / "sub").c_str(), kNobody, kNobody), 0);
            }
            // Taken after the change of owner, which is part of the setup and must not show up as
            // a difference made by the save.
            std::string before = attributesOf(f);
            ino_t inode = statOf(f).st_ino;
            if (c.savedByNobody) {
                int status = asNobody([&] { return saveError(f, "new", given); });
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0);
                // The same inode proves that the file was written in place.
                EXPECT_EQ(statOf(f).st_ino, inode);
            } else {
                saveGiven(given, f, "new");
            }
            EXPECT_EQ(readBytes(f), "new");
            EXPECT_EQ(attributesOf(f), before);
            EXPECT_EQ(filesIn(dir.path() / "sub"), 1u) << "nothing is left beside";
        }
}

TEST(FileWriter, AFileMountedOverAnotherIsWrittenThrough) {
    ScratchDir dir;
    std::string source = dir.file("source.xml"), target = dir.file("target.xml");
    writeBytes(source, "the source's old text");
    writeBytes(target, "hidden");
    // Differs from the codes 1 to 3 of the checks below and from the 99 of inChild, so a system
    // that forbids mounting leads to a skip and not to a failure.
    constexpr int kNoMounts = 77;
    int status = inChild([&] {
        // The child gets its own mount namespace and makes its mounts private before binding
        // source over target. Without that step the bind could spread to the parent's namespace;
        // as it is, the mount ends with the child.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kNoMounts;
        // Linux refuses to rename a file over a mount point, so the save has to write through the
        // mount into the source.
        if (int err = saveError(target, "new")) {
            std::fprintf(stderr, "the save failed: %s\n", std::strerror(err));
            return 1;
        }
        if (readBytes(target) != "new")
            return 2;
        return filesIn(dir.path()) == 2 ? 0 : 3;  // nothing beside
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoMounts)
        GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBytes(source), "new");
    // The parent does not see the child's mount, so this reads the file that lay under it, which
    // the save must not have reached.
    EXPECT_EQ(readBytes(target), "hidden");
}

TEST(FileWriter, ACopyLeftByASaveThatDidNotFinishStopsTheNextSave) {
    using velmora::platform::SaveGuard;
    using velmora::platform::save::RecoveryCopy;
    struct Case {
        const char* what;
        bool folderKnown;  // the copy beside the file, else in the user's cache folder
        bool unfinished;   // the writer died while it wrote the copy (mode 0)
    };
    const std::vector<Case> cases = {
        {"beside the file", true, false},
        {"in the cache folder", false, false},
        {"unfinished: the file was not touched, the copy goes", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // Points the cache folder into the scratch folder, so that copies go there and not to the
        // real cache of the user running the tests.
        EnvScope cache("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
        std::string f = dir.file("doc.xml");
        writeBytes(f, "old text");
        fs::create_hard_link(f, dir.path() / "link.xml");  // so that it is rewritten in place
        // The writer: it made its copy and died before it removed it.
        int p[2];
        // The child sends the path of its copy through the pipe. Bytes already written stay
        // readable after the writer has been killed.
        ASSERT_EQ(::pipe(p), 0);
        int status = inChild([&] {
            SaveGuard guard;
            int fd = ::open(f.c_str(), O_WRONLY);
            struct stat st {};
            ::fstat(fd, &st);
            auto loc = velmora::platform::save::locate(fd, st, f);
            if (!loc)
                return 1;
            // A null location stands for a folder that is not known, which sends the copy to the
            // cache folder.
            RecoveryCopy copy =
                RecoveryCopy::make(fd, st, c.folderKnown ? &*loc : nullptr, f, guard);
            // The path must be sent before SIGKILL, which ends the child without running
            // destructors; otherwise the copy could be removed on the way out.
            velmora::platform::writeAll(p[1], copy.shownPath());
            ::raise(SIGKILL);
            return 0;
        });
        ::close(p[1]);
        // The parent's writing end is closed by now, so if the child died without sending a path,
        // the read returns 0 instead of blocking.
        char buf[4096] = {};
        std::string copy(buf,
                         static_cast<size_t>(std::max<ssize_t>(0, ::read(p[0], buf, sizeof buf))));
        ::close(p[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(readBytes(copy), "old text");
        EXPECT_EQ(statOf(copy).st_mode & 07777, 0600u);
        // A copy in the cache lies in a subfolder of the scratch folder, so its parent differs
        // from the document's.
        EXPECT_EQ(fs::path(copy).parent_path() == dir.path(), c.folderKnown);
        // Mode 0 marks a copy that was not completed. Since the document is touched only after its
        // copy is whole, such a copy holds nothing that is needed.
        if (c.unfinished) {
            ::chmod(copy.c_str(), 0);
        } else {
            try {
                saveFile(f, "new");
                ADD_FAILURE() << "the save went on";
            } catch (const velmora::Error& e) {
                EXPECT_EQ(e.number(), EEXIST);
                EXPECT_NE(std::string(e.what()).find("its old content is in '" + copy + "'"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(readBytes(f), "old text");
            EXPECT_EQ(readBytes(copy), "old text");
            fs::remove(copy);  // the user has compared the two
        }
        // With the finished copy removed, or the unfinished one disregarded, the save goes through
        // and leaves no copy behind.
        saveFile(f, "new");
        EXPECT_EQ(readBytes(f), "new");
        EXPECT_FALSE(fs::exists(copy));
    }
}

// Turns a kernel protection (fs.protected_symlinks, fs.protected_regular) on for the object's
// life, where the system lets us.
class KernelProtection {
  public:
    explicit KernelProtection(const std::string& name) : path_("/proc/sys/fs/" + name) {
        // The old value is read before it is overwritten. If the setting cannot be opened, old_
        // stays 1 and the destructor writes nothing.
        std::ifstream(path_) >> old_;
        std::ofstream(path_) << 1;
        int now = 0;
        // Read back because the write may be refused without a sign here, as in a container; on_
        // reports what the kernel really has in force.
        std::ifstream(path_) >> now;
        on_ = now >= 1;
    }
    ~KernelProtection() {
        // Restores the setting unless it was 1 already, the value that the constructor wrote.
        if (old_ != 1)
            std::ofstream(path_) << old_;
    }
    bool on() const { return on_; }

  private:
    std::string path_;
    int old_ = 1;
    bool on_ = false;
};

TEST(FileWriter, AFileInASharedFolderIsOpenedOnlyWhereTheKernelAllows) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to plant another user's files";
    // Both objects last until the test returns, a skip included, so the machine's settings are put
    // back on every path.
    KernelProtection symlinks("protected_symlinks"), regular("protected_regular");
    if (!symlinks.on() || !regular.on())
        GTEST_SKIP() << "the kernel's protections cannot be turned on here";
    ScratchDir dir;
    fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    // The protections apply in sticky folders that others may write to, hence mode 01777. They
    // make an exception when the folder's owner also owns the link or file, so the folder goes to
    // kNobody - 1 while the planted objects belong to nobody and root does the saving.
    ASSERT_EQ(::chown(shared.c_str(), kNobody - 1, kNobody - 1), 0);
    std::string victim = dir.file("victim");
    writeBytes(victim, "root's own");
    std::string link = (shared / "link.xml").string(), planted = (shared / "doc.xml").string();
    fs::create_symlink(victim, link);
    // lchown changes the owner of the link; chown would follow it and give the victim away.
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    writeBytes(planted, "planted");
    ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(saveError(link, "overwritten"), EACCES) << "another user's link";
    EXPECT_EQ(readBytes(victim), "root's own");
    EXPECT_EQ(saveError(planted, "overwritten"), EACCES) << "another user's file";
    EXPECT_EQ(readBytes(planted), "planted");
}

}  // namespace

namespace {

void saveWithBackup(const std::string& path, const std::string& bytes, const std::string& suffix) {
    velmora::platform::SaveOptions options;
    // The suffix is added to the file's name: "a" with ".bak" is kept as "a.bak".
    options.backup = suffix;
    saveFile(path, bytes, options);
}

}  // namespace

// The old file under its name and the suffix: the old inode where the file is replaced, a copy
// where it is rewritten in place (a second link keeps it in place), an older backup replaced
// whole; a backup that cannot be made leaves the file as it was.
TEST(FileWriter, KeepsTheOldFileAsABackupWhenAsked) {
    struct Case {
        const char* what;
        bool secondLink;   // the file is rewritten in place
        bool olderBackup;  // a backup is there already
        bool backupIsOldInode;
    } cases[] = {
        {"replaced", false, false, true},
        {"replaced, an older backup there", false, true, true},
        {"rewritten in place", true, false, false},
        {"rewritten in place, an older backup there", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        writeBytes(d.file("a"), "old");
        ::chmod(d.file("a").c_str(), 0640);
        // Noted before the save, to tell afterwards which of the two names holds the original
        // inode.
        ino_t oldInode = statOf(d.file("a")).st_ino;
        if (c.secondLink)
            fs::create_hard_link(d.file("a"), d.path() / "other");
        if (c.olderBackup)
            writeBytes(d.file("a.bak"), "older backup");
        saveWithBackup(d.file("a"), "new", ".bak");
        EXPECT_EQ(readBytes(d.file("a")), "new");
        EXPECT_EQ(readBytes(d.file("a.bak")), "old");
        // The backup must be no easier to read than the original was, whether it is the old file
        // itself or a copy.
        EXPECT_EQ(statOf(d.file("a.bak")).st_mode & 07777, 0640u);
        EXPECT_EQ(statOf(d.file("a.bak")).st_ino == oldInode, c.backupIsOldInode);
        // A second link means that "a" keeps its inode and the backup is a copy; without one the
        // inode moves to the backup and "a" gets a new one.
        EXPECT_EQ(statOf(d.file("a")).st_ino == oldInode, c.secondLink);
        // Nothing else is left beside them.
        EXPECT_EQ(filesIn(d.path()), c.secondLink ? 3U : 2U);
    }
}

TEST(FileWriter, ABackupThatCannotBeMadeLeavesTheFileUntouched) {
    for (bool secondLink : {false, true}) {
        SCOPED_TRACE(secondLink ? "rewritten in place" : "replaced");
        ScratchDir d;
        writeBytes(d.file("a"), "old");
        if (secondLink)
            fs::create_hard_link(d.file("a"), d.path() / "other");
        // A folder under the backup's name takes no file renamed over it.
        fs::create_directory(d.path() / "a~");
        // With a file inside, the folder cannot be cleared away as an empty one could.
        writeBytes(d.path() / "a~" / "in", "x");
        ino_t inode = statOf(d.file("a")).st_ino;
        EXPECT_THROW(saveWithBackup(d.file("a"), "new", "~"), velmora::Error);
        EXPECT_EQ(readBytes(d.file("a")), "old");
        // The same inode shows that the file was not swapped and then restored from a copy.
        EXPECT_EQ(statOf(d.file("a")).st_ino, inode);
        // The entries are "a", the folder "a~" and, in the linked case, "other".
        EXPECT_EQ(filesIn(d.path()), secondLink ? 3U : 2U);
    }
}

TEST(FileWriter, AFileMadeBySaveHasNoBackup) {
    ScratchDir d;
    // There is no old file to keep, so asking for a backup is neither an error nor a reason to
    // make an empty one.
    saveWithBackup(d.file("a"), "new", "~");
    EXPECT_EQ(readBytes(d.file("a")), "new");
    EXPECT_FALSE(fs::exists(d.path() / "a~"));
}

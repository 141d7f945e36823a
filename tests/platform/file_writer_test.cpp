#include "platform/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/error.h"
#include "platform/write_all.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using velmora::platform::saveFile;
using velmora::platform::saveFileWith;
using namespace velmora::test;

namespace {

constexpr uid_t kNobody = 65534;

size_t filesIn(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

struct stat statOf(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

// The errno of a failed save, 0 when it succeeded.
int saveError(const std::string& path, const std::string& bytes) {
    try {
        saveFile(path, bytes);
        return 0;
    } catch (const velmora::Error& e) {
        return static_cast<int>(e.number());
    }
}

// Runs body in a child process and returns its wait status; body's result is the exit code.
int inChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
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
             writeBytes(d.file(std::string(250, 'n')), "old");
             return d.file(std::string(250, 'n'));
         },
         [](const ScratchDir&) {}},
        {"a new file", [](const ScratchDir& d) { return d.file("fresh"); },
         [](const ScratchDir& d) { EXPECT_TRUE(fs::is_regular_file(d.path() / "fresh")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !runningAsRoot())
            continue;
        ScratchDir dir;
        std::string target = c.prepare(dir);
        size_t before = filesIn(dir.path());
        saveFile(target, "new");
        EXPECT_EQ(readBytes(target), "new");
        c.check(dir);
        EXPECT_LE(filesIn(dir.path()), std::max<size_t>(before, 1)) << "nothing is left beside";
    }
}

TEST(FileWriter, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs another user to drop to";
    ScratchDir dir;
    fs::create_directory(dir.path() / "locked");
    std::string f = dir.file("locked/a");
    writeBytes(f, "old text");
    ::chown(f.c_str(), kNobody, kNobody);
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
                                      velmora::platform::writeAll(fd, "partial");
                                      errno = EIO;
                                      return false;
                                  }),
                     velmora::Error);
        EXPECT_EQ(readBytes(kept), "keep");
    }
    EXPECT_THROW(saveFileWith(dir.file("never"), [](int) { return errno = EIO, false; }),
                 velmora::Error);
    EXPECT_FALSE(fs::exists(dir.path() / "never")) << "a file the save created goes again";
    EXPECT_EQ(filesIn(dir.path()), 4u);
    if (!runningAsRoot()) {
        ::chmod(kept.c_str(), 0444);
        EXPECT_EQ(saveError(kept, "lost"), EACCES);
        EXPECT_EQ(readBytes(kept), "keep");
    }
}

TEST(FileWriter, AFileSizeLimitIsAnErrorWithTheOldFileWhole) {
    ScratchDir dir;
    std::string single = dir.file("single"), linked = dir.file("linked");
    writeBytes(single, "old");
    writeBytes(linked, "old");
    fs::create_hard_link(linked, dir.path() / "linked2");
    for (const std::string& f : {single, linked}) {
        SCOPED_TRACE(f);
        int status = inChild([&] {
            struct rlimit lim {
                4096, 4096
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
            return saveError(f, std::string(100'000, 'x'));
        });
        ASSERT_TRUE(WIFEXITED(status)) << "no death by SIGXFSZ";
        EXPECT_EQ(WEXITSTATUS(status), EFBIG);
        EXPECT_EQ(readBytes(f), "old");
    }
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
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(readBytes(f), "old");
            EXPECT_EQ(filesIn(dir.path()), linked ? 2u : 1u);
        }
    }
}

TEST(FileWriter, APipeOrDeviceIsWrittenAsItStands) {
    ScratchDir dir;
    // A file opened for appending, handed over as a descriptor (as `>> log` hands stdout).
    std::string log = dir.file("log");
    writeBytes(log, "old\n");
    int appending = ::open(log.c_str(), O_WRONLY | O_APPEND);
    saveFile("/dev/fd/" + std::to_string(appending), "new\n");
    ::close(appending);
    EXPECT_EQ(readBytes(log), "old\nnew\n");

    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    saveFile("/proc/self/fd/" + std::to_string(p[1]), "through a pipe");
    ::close(p[1]);
    char buf[64] = {};
    EXPECT_EQ(::read(p[0], buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "through a pipe");
    ::close(p[0]);

    std::string fifo = dir.file("fifo");
    ::mkfifo(fifo.c_str(), 0600);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(fifo);
        std::getline(in, got);
    });
    // The reader may not have opened it yet: a FIFO without a reader is refused, not waited on.
    int err = ENXIO;
    for (int i = 0; i < 500 && err == ENXIO; ++i) {
        err = saveError(fifo, "to a FIFO\n");
        if (err == ENXIO)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, "to a FIFO");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Turns a kernel protection (fs.protected_symlinks, fs.protected_regular) on for the object's
// life, where the system lets us.
class KernelProtection {
  public:
    explicit KernelProtection(const std::string& name) : path_("/proc/sys/fs/" + name) {
        std::ifstream(path_) >> old_;
        std::ofstream(path_) << 1;
        int now = 0;
        std::ifstream(path_) >> now;
        on_ = now >= 1;
    }
    ~KernelProtection() {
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
    KernelProtection symlinks("protected_symlinks"), regular("protected_regular");
    if (!symlinks.on() || !regular.on())
        GTEST_SKIP() << "the kernel's protections cannot be turned on here";
    ScratchDir dir;
    fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    ASSERT_EQ(::chown(shared.c_str(), kNobody - 1, kNobody - 1), 0);
    std::string victim = dir.file("victim");
    writeBytes(victim, "root's own");
    std::string link = (shared / "link.xml").string(), planted = (shared / "doc.xml").string();
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    writeBytes(planted, "planted");
    ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(saveError(link, "overwritten"), EACCES) << "another user's link";
    EXPECT_EQ(readBytes(victim), "root's own");
    EXPECT_EQ(saveError(planted, "overwritten"), EACCES) << "another user's file";
    EXPECT_EQ(readBytes(planted), "planted");
}

}  // namespace

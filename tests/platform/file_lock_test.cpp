#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "support/fixtures.h"

using namespace velmora::test;
using velmora::platform::FileLock;
using velmora::platform::LockMode;
using velmora::platform::LockWait;
using velmora::platform::saveFile;
using velmora::platform::SaveOptions;

namespace {

size_t filesIn(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                             std::filesystem::directory_iterator()));
}

ino_t inodeOf(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return st.st_ino;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// A waiter that gets the lock after a writer renamed a new file into place holds the new file,
// not the old one that no one reads any more; and a file gone meanwhile is missing.
TEST(FileLock, AWaiterEndsUpHoldingTheFileThePathNamesNow) {
    for (bool removed : {false, true}) {
        ScratchDir dir;
        std::string path = dir.file("doc.xml");
        writeBytes(path, "old");
        writeBytes(dir.file("new.xml"), "new");
        std::optional<FileLock> writer = FileLock::acquire(path, LockMode::Exclusive);
        auto waiter = std::async(std::launch::async, [&] {
            FileLock lock = FileLock::acquire(path, LockMode::Shared);
            return inodeOf(lock.fd());
        });
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        if (removed)
            ::unlink(path.c_str());
        else
            std::rename(dir.file("new.xml").c_str(), path.c_str());
        writer.reset();
        if (removed) {
            try {
                waiter.get();
                ADD_FAILURE() << "locked a file that is gone";
            } catch (const velmora::Error& e) {
                EXPECT_EQ(e.number(), ENOENT);
            }
        } else {
            EXPECT_EQ(waiter.get(), inodeOf(path));
        }
    }
}

TEST(FileLock, SharedLocksGoTogetherAndKeepAWriterOut) {
    ScratchDir dir;
    std::string path = dir.file("doc.xml");
    writeBytes(path, "text");
    FileLock a = FileLock::acquire(path, LockMode::Shared);
    FileLock b = FileLock::acquire(path, LockMode::Shared);
    velmora::platform::UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
}

}  // namespace

// The lock as another program holds it: on another open file description of the file.
class ForeignLock {
  public:
    ForeignLock(const std::string& path, int operation)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd_.get(), operation), 0);
    }
    void release() { fd_.reset(); }

  private:
    velmora::platform::UniqueFd fd_;
};

std::string lockedMessage(const std::string& path) {
    return "'" + velmora::platform::displayName(path) + "' is locked by another program";
}

// The message of a failed lock or save, empty when it was done.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
        return {};
    } catch (const velmora::Error& e) {
        return e.description();
    }
}

LockWait waitFor(std::chrono::milliseconds timeout, std::vector<std::string>* told = nullptr) {
    LockWait wait;
    wait.timeout = timeout;
    wait.tellAfter = std::chrono::milliseconds(20);
    if (told)
        wait.onWaiting = [told](const std::string& path) { told->push_back(path); };
    return wait;
}

// Only two shared locks go together; any other lock another program holds is waited for as long
// as asked and no longer, and who waits past tellAfter is told so once.
TEST(FileLock, AForeignLockIsWaitedForOnlySoLong) {
    struct Case {
        int held;
        LockMode wanted;
        bool granted;
    } cases[] = {
        {LOCK_SH, LockMode::Shared, true},
        {LOCK_SH, LockMode::Exclusive, false},
        {LOCK_EX, LockMode::Shared, false},
        {LOCK_EX, LockMode::Exclusive, false},
    };
    ScratchDir dir;
    std::string path = dir.file("doc.xml");
    writeBytes(path, "text");
    for (const Case& c : cases) {
        for (auto timeout : {std::chrono::milliseconds(0), std::chrono::milliseconds(150)}) {
            SCOPED_TRACE(testing::Message()
                         << "held " << c.held << ", wanted " << static_cast<int>(c.wanted)
                         << ", timeout " << timeout.count() << " ms");
            ForeignLock holder(path, c.held);
            std::vector<std::string> told;
            std::string failure =
                failureOf([&] { FileLock::acquire(path, c.wanted, waitFor(timeout, &told)); });
            EXPECT_EQ(failure, c.granted ? "" : lockedMessage(path));
            std::vector<std::string> expected;
            if (!c.granted && timeout.count() > 0)
                expected.push_back(path);
            EXPECT_EQ(told, expected);
        }
    }
}

TEST(FileLock, ALockReleasedWhileWaitedForIsGranted) {
    ScratchDir dir;
    std::string path = dir.file("doc.xml");
    writeBytes(path, "text");
    ForeignLock holder(path, LOCK_EX);
    std::vector<std::string> told;
    std::promise<void> waiting;
    LockWait wait = waitFor(std::chrono::seconds(30));
    wait.onWaiting = [&](const std::string& p) {
        told.push_back(p);
        waiting.set_value();
    };
    auto waiter = std::async(std::launch::async,
                             [&] { return FileLock::acquire(path, LockMode::Shared, wait); });
    EXPECT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    holder.release();
    FileLock lock = waiter.get();
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(told, std::vector<std::string>{path});
}

// A save of a regular file, replaced (one link) or rewritten in place (two), waits for the
// readers and writers that lock it, and changes nothing when they keep it too long.
TEST(FileLock, ASaveWaitsForThoseWhoHoldTheFileOnlySoLong) {
    for (int held : {LOCK_SH, LOCK_EX}) {
        for (bool twoLinks : {false, true}) {
            SCOPED_TRACE(testing::Message() << "held " << held << ", two links " << twoLinks);
            ScratchDir dir;
            std::string path = dir.file("doc.xml");
            writeBytes(path, "old");
            if (twoLinks) {
                ASSERT_EQ(::link(path.c_str(), dir.file("link.xml").c_str()), 0);
            }
            ForeignLock holder(path, held);
            SaveOptions options(waitFor(std::chrono::milliseconds(0)));
            EXPECT_EQ(failureOf([&] { saveFile(path, "new", options); }), lockedMessage(path));
            EXPECT_EQ(readBytes(path), "old");
            EXPECT_EQ(filesIn(dir.path()), twoLinks ? 2u : 1u);
        }
    }
}

// The caller's own lock is the writer's: a second one would wait for it. A lock of a file that
// the path no longer names is refused, and the file the path names is left alone.
TEST(FileLock, ASaveUnderTheCallersLockTakesNoSecondOne) {
    for (bool twoLinks : {false, true}) {
        SCOPED_TRACE(testing::Message() << "two links " << twoLinks);
        ScratchDir dir;
        std::string path = dir.file("doc.xml");
        writeBytes(path, "old");
        if (twoLinks) {
            ASSERT_EQ(::link(path.c_str(), dir.file("link.xml").c_str()), 0);
        }
        FileLock lock = FileLock::acquire(path, LockMode::Exclusive);
        SaveOptions options(lock);
        options.wait = waitFor(std::chrono::milliseconds(0));
        EXPECT_EQ(failureOf([&] { saveFile(path, "new", options); }), "");
        EXPECT_EQ(readBytes(path), "new");

        writeBytes(dir.file("other.xml"), "other");
        std::rename(dir.file("other.xml").c_str(), path.c_str());
        std::string failure = failureOf([&] { saveFile(path, "newer", options); });
        EXPECT_NE(failure.find("another program replaced the file meanwhile"), std::string::npos)
            << failure;
        EXPECT_EQ(readBytes(path), "other");
    }
}

// A save that waited while another writer renamed a new file into place writes that file, not
// the old one that the path no longer names.
TEST(FileLock, ASaveThatWaitedWritesTheFileThePathNamesNow) {
    ScratchDir dir;
    std::string path = dir.file("doc.xml");
    writeBytes(path, "old");
    writeBytes(dir.file("new.xml"), "new");
    std::optional<FileLock> writer = FileLock::acquire(path, LockMode::Exclusive);
    std::promise<void> waiting;
    LockWait wait = waitFor(std::chrono::seconds(30));
    wait.onWaiting = [&](const std::string&) { waiting.set_value(); };
    auto save = std::async(std::launch::async, [&] {
        return failureOf([&] { saveFile(path, "saved", SaveOptions(wait)); });
    });
    // Told that it waits, the save is known to have opened the old file.
    EXPECT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::rename(dir.file("new.xml").c_str(), path.c_str());
    writer.reset();
    EXPECT_EQ(save.get(), "");
    EXPECT_EQ(readBytes(path), "saved");
}

// From here on flock answers err, as it does on a file system that keeps no locks.
bool refuseLocks(int err) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(FileLock, AFileSystemThatKeepsNoLocksStopsNeitherAReadNorAWrite) {
    for (int err : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(testing::Message() << "flock fails with " << err);
        ScratchDir dir;
        std::string path = dir.file("doc.xml");
        writeBytes(path, "old");
        pid_t pid = ::fork();
        if (pid == 0) {
            int code = 0;
            try {
                if (!refuseLocks(err))
                    code = 10;
                else if (FileLock::acquire(path, LockMode::Shared, waitFor({})).locked())
                    code = 11;
                else
                    saveFile(path, "new", SaveOptions(waitFor({})));
            } catch (...) {
                code = 12;
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(readBytes(path), "new");
    }
}

#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdio>

#include <chrono>
#include <future>
#include <optional>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora::test;
using velmora::platform::FileLock;
using velmora::platform::LockMode;

namespace {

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

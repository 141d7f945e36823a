/*
 * Polls for flock locks and makes sure the lock held is on the file the path names now.
 * FileLock::acquire opens the path, has a LockWaiter wait for the lock, then asks stillNamed
 * whether the path still leads to that inode, and if not starts over with a fresh open. The
 * waiter's clock starts at construction, so one waiter must serve all the opens for the timeout to
 * bound the whole wait.
 */
#include "platform/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/text_file.h"

namespace velmora::platform {

namespace {

using std::chrono::milliseconds;

// The first pause between two tries and the longest: short enough that a lock released is
// taken at once, long enough that a long wait costs nothing.
constexpr milliseconds kFirstPause{1};
constexpr milliseconds kLongestPause{10};

bool keepsNoLocks(int err) {
    return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

LockWaiter::LockWaiter(const LockWait& wait)
    : wait_(wait), start_(std::chrono::steady_clock::now()) {}

bool LockWaiter::lock(int fd, LockMode mode, const std::string& path) {
    const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    milliseconds pause = kFirstPause;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return true;
        if (keepsNoLocks(errno))
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            throw systemError(errno, "Cannot lock", path);
        auto waited =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start_);
        // Tested after a try, so a timeout of 0 still gets one attempt.
        if (waited >= wait_.timeout)
            throw Error(EWOULDBLOCK, "'" + displayName(path) + "' is locked by another program");
        if (!told_ && waited >= wait_.tellAfter) {
            told_ = true;
            if (wait_.onWaiting)
                wait_.onWaiting(path);
        }
        // The sleep is cut to the time left, 4 ms when 9996 of 10000 have passed; pauses otherwise
        // run 1, 2, 4, 8, then 10 ms.
        std::this_thread::sleep_for(std::min(pause, wait_.timeout - waited));
        pause = std::min(pause * 2, kLongestPause);
    }
}

bool stillNamed(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    if (::fstat(fd, &open) != 0)
        throw systemError(errno, "Cannot read", path);
    if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT)
            throw systemError(errno, "Cannot open", path);
        throw systemError(errno, "Cannot read", path);
    }
    // Inode numbers are unique only within one device, so both must match.
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

FileLock FileLock::acquire(const std::string& path, LockMode mode, const LockWait& wait) {
    LockWaiter waiter(wait);
    for (;;) {
        // Going round again closes this descriptor, which gives up the lock on the replaced file.
        UniqueFd fd = openForReading(path);
        bool locked = waiter.lock(fd.get(), mode, path);
        // Unlocked, the file is read as it is found.
        if (!locked || stillNamed(fd.get(), path))
            return FileLock(std::move(fd), locked);
    }
}

}  // namespace velmora::platform

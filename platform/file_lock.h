// An advisory lock (flock) on a file for as long as its owner lives, held on the file that the
// path names once the lock is granted, also when another process has renamed a new file there.
// Every wait for a lock is bounded; a file system that keeps no locks is no reason to stop.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/unique_fd.h"

namespace velmora::platform {

enum class LockMode { Shared, Exclusive };

// How long a lock is waited for.
struct LockWait {
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};  // 0: not at all
    // Told once, with the path, when the lock is still not granted after tellAfter.
    std::function<void(const std::string& path)> onWaiting;
    std::chrono::milliseconds tellAfter{std::chrono::seconds(1)};
};

// One wait for the lock of a file, over as many opens of it as it takes: the time and the
// telling are counted once for all of them.
class LockWaiter {
  public:
    explicit LockWaiter(const LockWait& wait);

    // Locks the file open at fd (in any access mode), polling until the wait is over. False when
    // its file system keeps no locks (ENOLCK, EOPNOTSUPP, ENOSYS). Throws Error (EWOULDBLOCK)
    // "'<path>' is locked by another program" when the wait is over.
    bool lock(int fd, LockMode mode, const std::string& path);

  private:
    LockWait wait_;
    std::chrono::steady_clock::time_point start_;
    bool told_ = false;
};

// Whether path still names the file open at fd: a writer that renamed a new file into place
// while we waited has left us holding the lock of a file no one reads any more. Throws Error
// (ENOENT included) when path cannot be looked at.
bool stillNamed(int fd, const std::string& path);

class FileLock {
  public:
    // Opens path as openForReading does and waits for the lock as wait says. Throws Error
    // (errno) as that open does, ENOENT included when the file is gone while waiting, and the
    // Error of LockWaiter::lock when the wait is over.
    static FileLock acquire(const std::string& path, LockMode mode, const LockWait& wait = {});

    // The locked file, open for reading at its start.
    int fd() const { return fd_.get(); }
    // False when its file system keeps no locks: the file is open, but not locked.
    bool locked() const { return locked_; }

  private:
    FileLock(UniqueFd fd, bool locked) : fd_(std::move(fd)), locked_(locked) {}
    UniqueFd fd_;  // closing it releases the lock
    bool locked_;
};

}  // namespace velmora::platform

// An advisory lock (flock) on a file for as long as its owner lives, held on the file that the
// path names once the lock is granted, also when another process has renamed a new file there.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace velmora::platform {

enum class LockMode { Shared, Exclusive };

class FileLock {
  public:
    // Opens path as openForReading does and waits for the lock. Throws Error (errno) as that
    // open does, ENOENT included when the file is gone while waiting.
    static FileLock acquire(const std::string& path, LockMode mode);

    // The locked file, open for reading at its start.
    int fd() const { return fd_.get(); }

  private:
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // closing it releases the lock
};

}  // namespace velmora::platform

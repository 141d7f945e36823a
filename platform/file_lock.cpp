#include "platform/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/text_file.h"

namespace velmora::platform {

namespace {

void lockWaiting(int fd, LockMode mode, const std::string& path) {
    int operation = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            throw systemError(errno, "Cannot lock", path);
}

// Whether the path still names the file open at fd: a writer that renamed a new file into
// place while we waited has left us holding the lock of a file no one reads any more.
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
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

FileLock FileLock::acquire(const std::string& path, LockMode mode) {
    for (;;) {
        UniqueFd fd = openForReading(path);
        lockWaiting(fd.get(), mode, path);
        if (stillNamed(fd.get(), path))
            return FileLock(std::move(fd));
    }
}

}  // namespace velmora::platform

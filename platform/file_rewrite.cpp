#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/save_steps.h"

namespace velmora::platform::save {

namespace {

// The bytes the save will write, checked against a file-size limit before any is written.
void checkSizeLimit(off_t size, const std::string& path) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > lim.rlim_cur)
        fail(EFBIG, path);
}

// Copies everything from one descriptor, from its start, to another at offset 0.
bool copyAll(int from, int to) {
    char buf[1 << 16];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::pwrite(to, buf + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = EIO;
                return false;
            }
            done += w;
        }
        at += n;
    }
}

UniqueFd memoryFile() {
    UniqueFd fd(::memfd_create("velmora-save", MFD_CLOEXEC));
    if (!fd)
        throw Error(errno, std::string("Cannot hold the content to save: ") + std::strerror(errno));
    return fd;
}

// The old content, to put back when the new one cannot be written whole; nothing when the file
// cannot be read (a file one may write but not read).
std::optional<UniqueFd> backupOf(int fd) {
    UniqueFd reading(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
    if (!reading)
        return std::nullopt;
    UniqueFd copy = memoryFile();
    if (!copyAll(reading.get(), copy.get()))
        return std::nullopt;
    return copy;
}

bool writeOver(int fd, int content, off_t size) {
    return copyAll(content, fd) && ::ftruncate(fd, size) == 0 && ::fsync(fd) == 0;
}

}  // namespace

void rewriteInPlace(int fd, const struct stat& st, const std::string& path, const Producer& write,
                    SaveGuard& guard) {
    UniqueFd content = memoryFile();
    if (!write(content.get()))
        fail(errno, path);
    off_t size = ::lseek(content.get(), 0, SEEK_END);
    if (size < 0)
        fail(errno, path);
    checkSizeLimit(size, path);
    // Room on the disk is claimed first, where the file system can: a full disk then changes
    // nothing.
    if (size > st.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        fail(errno, path);
    std::optional<UniqueFd> backup = backupOf(fd);
    SaveGuard::Deferred quiet;
    if (writeOver(fd, content.get(), size)) {
        guard.untrack(kCreatedSlot);
        return;
    }
    int err = errno;
    if (backup && writeOver(fd, backup->get(), st.st_size))
        fail(err, path, "the file was left as it was");
    fail(err, path, "the file may be damaged: its old content could not be put back");
}

}  // namespace velmora::platform::save

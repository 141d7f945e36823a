#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/recovery_copy.h"
#include "platform/save_steps.h"

namespace velmora::platform::save {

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

namespace {

// The bytes the save will write, checked against a file-size limit before any is written.
void checkSizeLimit(off_t size, const std::string& path) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > lim.rlim_cur)
        fail(EFBIG, path);
}

// A file of a pseudo file system may take no fsync (EINVAL): there is nothing to sync.
bool writeOver(int fd, int content, off_t size) {
    return copyAll(content, fd) && ::ftruncate(fd, size) == 0 &&
           (::fsync(fd) == 0 || errno == EINVAL);
}

// A write by a user without the right to keep them clears the set-id bits; the owner may set
// them again.
void restoreMode(int fd, const struct stat& st) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
        ::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

void rewriteInPlace(int fd, const struct stat& st, const Location* loc, const std::string& path,
                    const Producer& write, SaveGuard& guard,
                    const std::optional<std::string>& backup) {
    UniqueFd content = memoryFile();
    if (!write(content.get()))
        fail(errno, path);
    rewriteFrom(fd, st, loc, path, content.get(), guard, backup);
}

void rewriteFrom(int fd, const struct stat& st, const Location* loc, const std::string& path,
                 int content, SaveGuard& guard, const std::optional<std::string>& backup) {
    struct stat made {};
    if (::fstat(content, &made) != 0)
        fail(errno, path);
    off_t size = made.st_size;
    checkSizeLimit(size, path);
    // The file's own inode is rewritten: the backup is a copy of it, made before.
    if (backup)
        keepBackup(fd, st, loc, path, *backup, BackupKind::Copy, guard);
    RecoveryCopy copy = RecoveryCopy::make(fd, st, loc, path, guard);
    // Room on the disk is claimed first, where the file system can: a full disk then changes
    // nothing.
    if (size > st.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        int err = errno;
        copy.remove();
        fail(err, path);
    }
    SaveGuard::Deferred quiet;
    if (writeOver(fd, content, size)) {
        restoreMode(fd, st);
        guard.untrack(kCreatedSlot);
        copy.remove();
        return;
    }
    int err = errno;
    if (writeOver(fd, copy.fd(), copy.size())) {
        restoreMode(fd, st);
        copy.remove();
        fail(err, path, "the file was left as it was");
    }
    copy.keep();
    fail(err, path,
         "the file may be damaged; its old content is in '" + displayName(copy.shownPath()) + "'");
}

}  // namespace velmora::platform::save

#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <random>

#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/save_guard.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace velmora::platform {

namespace {

using Producer = std::function<bool(int fd)>;

constexpr int kTempSlot = 0;     // the new file beside the target
constexpr int kCreatedSlot = 1;  // a target that did not exist before this save

[[noreturn]] void fail(int err, const std::string& path, const std::string& aftermath = {}) {
    Error e = systemError(err, "Cannot write", path);
    if (err == ENXIO)
        e = Error(err, "Cannot write '" + displayName(path) + "': no program reads from it");
    throw aftermath.empty() ? e : Error(e.number(), e.description() + "; " + aftermath);
}

// /dev/stdout, /dev/fd/N and the like name a descriptor the program already has: it is written
// as it stands, at its own offset and with its own O_APPEND, as a shell does.
std::optional<int> inheritedDescriptor(const std::string& path) {
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix))
            continue;
        int fd = -1;
        const char* digits = path.data() + prefix.size();
        auto [end, ec] = std::from_chars(digits, path.data() + path.size(), fd);
        if (ec == std::errc() && end == path.data() + path.size() && end != digits)
            return fd;
    }
    return std::nullopt;
}

void streamTo(int fd, const std::string& path, const Producer& write) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        fail(errno, path);
    if ((flags & O_ACCMODE) == O_RDONLY)
        fail(EBADF, path);
    if (flags & O_NONBLOCK)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!write(fd))
        fail(errno, path);
}

// The target opened by the kernel's rules. A target that did not exist is created; created says
// so, so that a failed save removes it again.
struct OpenedTarget {
    UniqueFd fd;
    bool created = false;
};

OpenedTarget openTarget(const std::string& path) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), kFlags | O_EXCL, 0666));
    if (fd)
        return {std::move(fd), true};
    if (errno != EEXIST)
        fail(errno, path);
    // As a redirection opens it, so that the kernel's rules for links, FIFOs and files in shared
    // folders apply. A link to a missing file is followed as the kernel follows it, and its new
    // target is the save's own.
    struct stat before {};
    bool dangling = ::stat(path.c_str(), &before) != 0 && errno == ENOENT;
    fd.reset(::open(path.c_str(), kFlags, 0666));
    if (!fd)
        fail(errno, path);
    return {std::move(fd), dangling};
}

// Where the opened file lies: its folder and its name there, checked to be this very file.
struct Location {
    UniqueFd dir;
    std::string name;
};

std::string pathOfDescriptor(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buf(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<Location> locate(int fd, const struct stat& st, const std::string& path) {
    std::string real = pathOfDescriptor(fd);
    if (real.empty() || real[0] != '/') {
        // No /proc: the path itself, when it is no link.
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) != 0 || S_ISLNK(lst.st_mode))
            return std::nullopt;
        real = path;
    }
    size_t slash = real.rfind('/');
    std::string dirPath = slash == std::string::npos ? "." : real.substr(0, slash);
    if (slash == 0)
        dirPath = "/";
    Location loc;
    loc.name = slash == std::string::npos ? real : real.substr(slash + 1);
    loc.dir.reset(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!loc.dir)
        loc.dir.reset(::open(dirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat there {};
    if (!loc.dir || loc.name.empty() ||
        ::fstatat(loc.dir.get(), loc.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(there, st))
        return std::nullopt;
    return loc;
}

std::string tempName() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 rng{std::random_device{}()};
    std::string name = ".velmora-";
    for (int i = 0; i < 8; ++i) name += kChars[rng() % (sizeof kChars - 1)];
    return name;
}

bool hasAccessList(int fd) {
    return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0 ||
           ::fgetxattr(fd, "system.posix_acl_default", nullptr, 0) > 0;
}

// The bytes the save will write, checked against a file-size limit before any is written.
void checkSizeLimit(off_t size, const std::string& path) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > lim.rlim_cur)
        fail(EFBIG, path);
}

enum class Replaced { Done, NotPossible };

// The new content's file in the target's folder. It has no name, where the file system allows
// (O_TMPFILE), so that not even a killed program leaves it behind; it is named only for the
// moment of the rename, and then under a short name that fits beside a name of any length.
class NewFile {
  public:
    NewFile(const Location& loc, SaveGuard& guard) : loc_(loc), guard_(guard) {}
    ~NewFile() { dropName(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // False when the folder takes no new file; throws on any other failure.
    bool create(const std::string& path) {
        fd_.reset(::openat(loc_.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_)
            return true;
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return false;
        return createNamed(path);
    }

    int fd() const { return fd_.get(); }

    // Puts the file in the target's place; the caller holds the ending signals back.
    void renameOverTarget(const std::string& path) {
        if (name_.empty())
            linkUnderTempName(path);
        if (::renameat(loc_.dir.get(), name_.c_str(), loc_.dir.get(), loc_.name.c_str()) != 0)
            fail(errno, path);
        name_.clear();
        guard_.untrack(kTempSlot);
    }

  private:
    bool createNamed(const std::string& path) {
        for (int attempt = 0;; ++attempt) {
            std::string name = tempName();
            SaveGuard::Deferred quiet;
            fd_.reset(::openat(loc_.dir.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_) {
                name_ = name;
                guard_.track(kTempSlot, loc_.dir.get(), name_);
                return true;
            }
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                return false;
            if (errno != EEXIST || attempt > 16)
                fail(errno, path);
        }
    }

    void linkUnderTempName(const std::string& path) {
        std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0;; ++attempt) {
            std::string name = tempName();
            if (::linkat(AT_FDCWD, self.c_str(), loc_.dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                name_ = name;
                guard_.track(kTempSlot, loc_.dir.get(), name_);
                return;
            }
            if (errno != EEXIST || attempt > 16)
                fail(errno, path);
        }
    }

    void dropName() {
        if (name_.empty())
            return;
        SaveGuard::Deferred quiet;
        ::unlinkat(loc_.dir.get(), name_.c_str(), 0);
        guard_.untrack(kTempSlot);
        name_.clear();
    }

    const Location& loc_;
    SaveGuard& guard_;
    UniqueFd fd_;
    std::string name_;
};

bool keepsOwner(int fd, const struct stat& st) {
    struct stat own {};
    return ::fstat(fd, &own) == 0 && ((own.st_uid == st.st_uid && own.st_gid == st.st_gid) ||
                                      ::fchown(fd, st.st_uid, st.st_gid) == 0);
}

// The new content in a new file beside the target, renamed over it. NotPossible, with nothing
// left behind, where that would change what the user has: the owner, the group or an access
// list cannot be kept, or the folder takes no new file.
Replaced replace(int fd, const struct stat& st, const Location& loc, const std::string& path,
                 const Producer& write, SaveGuard& guard) {
    if (hasAccessList(fd))
        return Replaced::NotPossible;
    NewFile temp(loc, guard);
    if (!temp.create(path) || !keepsOwner(temp.fd(), st))
        return Replaced::NotPossible;
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0 || !write(temp.fd()) ||
        ::fsync(temp.fd()) != 0)
        fail(errno, path);
    {
        SaveGuard::Deferred quiet;
        struct stat there {};
        if (::fstatat(loc.dir.get(), loc.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(there, st))
            fail(EAGAIN, path, "another program replaced the file meanwhile");
        temp.renameOverTarget(path);
        guard.untrack(kCreatedSlot);
    }
    ::fsync(loc.dir.get());
    return Replaced::Done;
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

// The file rewritten through the descriptor the kernel gave: its links, owner and access list
// stay. The new content is complete before the first byte of the file is touched.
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

void saveRegular(OpenedTarget& target, const struct stat& st, const std::string& path,
                 const Producer& write, SaveGuard& guard) {
    std::optional<Location> loc = locate(target.fd.get(), st, path);
    if (loc && target.created)
        guard.track(kCreatedSlot, loc->dir.get(), loc->name);
    try {
        if (loc && st.st_nlink == 1 &&
            replace(target.fd.get(), st, *loc, path, write, guard) == Replaced::Done)
            return;
        rewriteInPlace(target.fd.get(), st, path, write, guard);
    } catch (...) {
        if (loc && target.created)
            ::unlinkat(loc->dir.get(), loc->name.c_str(), 0);
        throw;
    }
}

}  // namespace

void saveFileWith(const std::string& path, const Producer& write) {
    SaveGuard guard;
    if (std::optional<int> fd = inheritedDescriptor(path)) {
        streamTo(*fd, path, write);
        return;
    }
    OpenedTarget target = openTarget(path);
    struct stat st {};
    if (::fstat(target.fd.get(), &st) != 0)
        fail(errno, path);
    if (!S_ISREG(st.st_mode)) {
        streamTo(target.fd.get(), path, write);
        return;
    }
    saveRegular(target, st, path, write, guard);
}

void saveFile(const std::string& path, std::string_view bytes) {
    saveFileWith(path, [&](int fd) { return writeAll(fd, bytes); });
}

}  // namespace velmora::platform

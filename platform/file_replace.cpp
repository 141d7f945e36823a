#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/save_steps.h"

namespace velmora::platform::save {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

Replaced replaceBeside(int fd, const struct stat& st, const Location& loc, const std::string& path,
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

}  // namespace velmora::platform::save

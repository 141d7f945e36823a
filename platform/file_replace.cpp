#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "platform/file_attributes.h"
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

}  // namespace

bool unnamedFilesCanBeNamed() {
    return ::access("/proc/self/fd", X_OK) == 0;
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

namespace {

constexpr std::string_view kTempPrefix = ".velmora-";
constexpr char kTempChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempLetters = 8;

std::string tempName() {
    static std::mt19937_64 rng{std::random_device{}()};
    std::string name(kTempPrefix);
    for (size_t i = 0; i < kTempLetters; ++i) name += kTempChars[rng() % (sizeof kTempChars - 1)];
    return name;
}

bool isTempName(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempLetters || !name.starts_with(kTempPrefix))
        return false;
    return name.substr(kTempPrefix.size()).find_first_not_of(kTempChars) == std::string_view::npos;
}

// Failures that say the folder takes no new file, or the target no rename (a file mounted over
// another, a file system of its own kind): the save writes the file in place instead.
bool refusedHere(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EXDEV:
        case EINVAL:
        case EBUSY:
        case EOPNOTSUPP:
        case ENOSYS:
            return true;
        default:
            return false;
    }
}

// The writer of a new file holds its lock for as long as the file has a name, so that a named
// new file whose lock can be taken is known to be left by a writer that is gone. A file system
// without locks keeps its leftovers: no other save can take their lock either.
void lockNewFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// What saves ended by SIGKILL or a power cut between naming their new file and renaming it left
// in the folder: files of the new file's name whose writer is gone, this user's or, as a save
// gives its new file the target's owner, those of the owner of the file being saved.
void removeLeftoverNewFiles(int dirFd, uid_t targetOwner) {
    std::vector<std::string> names;
    UniqueFd listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr) {
        listing.release();
        while (const dirent* e = ::readdir(dir))
            if (isTempName(e->d_name))
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        struct stat named {
        }, opened{}, still{};
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || (named.st_uid != ::geteuid() && named.st_uid != targetOwner))
            continue;
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | kFlags));
        if (!fd)
            fd.reset(::openat(dirFd, name.c_str(), O_WRONLY | kFlags));
        if (!fd || ::fstat(fd.get(), &opened) != 0 || !sameFile(opened, named) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dirFd, name.c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(still, opened))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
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

    // False when the folder takes no new file, or none without an access list of its folder's;
    // throws on any other failure. Open for reading too: its content may go elsewhere.
    bool create(const std::string& path) {
        if (unnamedFilesCanBeNamed()) {
            fd_.reset(::openat(loc_.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (fd_) {
                lockNewFile(fd_.get());
                return dropInheritedAccessList(fd_.get());
            }
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                return false;
        }
        return createNamed(path) && dropInheritedAccessList(fd_.get());
    }

    // Takes an unnamed file of the target's file system as the new file; false when it is no
    // such file or keeps an access list of its folder's.
    bool adopt(int content) {
        struct stat file {
        }, dir{};
        if (!unnamedFilesCanBeNamed() || ::fstat(content, &file) != 0 ||
            ::fstat(loc_.dir.get(), &dir) != 0 || !S_ISREG(file.st_mode) || file.st_nlink != 0 ||
            file.st_dev != dir.st_dev)
            return false;
        // Opened anew, not duplicated: the lock taken here must go with this descriptor, not
        // stay on the caller's.
        const std::string self = "/proc/self/fd/" + std::to_string(content);
        fd_.reset(::open(self.c_str(), O_RDWR | O_CLOEXEC));
        struct stat opened {};
        if (!fd_ || ::fstat(fd_.get(), &opened) != 0 || !sameFile(opened, file)) {
            fd_.reset();
            return false;
        }
        lockNewFile(fd_.get());
        if (dropInheritedAccessList(fd_.get()))
            return true;
        fd_.reset();
        return false;
    }

    int fd() const { return fd_.get(); }

    // Puts the file in the target's place; the caller holds the ending signals back. 0, or the
    // failure that says the target takes no rename, the new file being unnamed again.
    int renameOverTarget(const std::string& path) {
        if (name_.empty())
            if (int err = linkUnderTempName(path))
                return err;
        if (::renameat(loc_.dir.get(), name_.c_str(), loc_.dir.get(), loc_.name.c_str()) != 0) {
            int err = errno;
            if (!refusedHere(err))
                fail(err, path);
            dropName();
            return err;
        }
        name_.clear();
        guard_.untrack(kTempSlot);
        return 0;
    }

    void dropName() {
        if (name_.empty())
            return;
        SaveGuard::Deferred quiet;
        ::unlinkat(loc_.dir.get(), name_.c_str(), 0);
        guard_.untrack(kTempSlot);
        name_.clear();
    }

  private:
    bool createNamed(const std::string& path) {
        for (int attempt = 0;; ++attempt) {
            if (attempt > 16)
                fail(EEXIST, path);
            std::string name = tempName();
            {
                SaveGuard::Deferred quiet;
                fd_.reset(::openat(loc_.dir.get(), name.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                if (fd_) {
                    name_ = name;
                    guard_.track(kTempSlot, loc_.dir.get(), name_);
                }
            }
            if (!fd_) {
                if (errno == EEXIST)
                    continue;
                if (refusedHere(errno))
                    return false;
                fail(errno, path);
            }
            // Another save may have taken it for a leftover before it was locked.
            lockNewFile(fd_.get());
            struct stat opened {
            }, named{};
            if (::fstat(fd_.get(), &opened) == 0 &&
                ::fstatat(loc_.dir.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(opened, named))
                return true;
            guard_.untrack(kTempSlot);
            name_.clear();
        }
    }

    // 0, or the failure that says the folder takes no link of this file.
    int linkUnderTempName(const std::string& path) {
        std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0;; ++attempt) {
            std::string name = tempName();
            if (::linkat(AT_FDCWD, self.c_str(), loc_.dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                name_ = name;
                guard_.track(kTempSlot, loc_.dir.get(), name_);
                return 0;
            }
            if (errno == EEXIST && attempt < 16)
                continue;
            if (refusedHere(errno))
                return errno;
            fail(errno, path);
        }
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
                       const Producer& write, SaveGuard& guard,
                       const std::optional<std::string>& backup, int adoptable) {
    removeLeftoverNewFiles(loc.dir.get(), st.st_uid);
    NewFile temp(loc, guard);
    // The content need not be copied where its own file can take the target's place.
    const bool adopted = adoptable >= 0 && temp.adopt(adoptable);
    if ((!adopted && !temp.create(path)) || !keepsOwner(temp.fd(), st))
        return Replaced::NotPossible;
    if (!adopted && !write(temp.fd()))
        fail(errno, path);
    // Last, as writing the content and setting the owner clear set-id bits and capabilities.
    if (copyAttributes(fd, temp.fd(), st.st_mode)) {
        if (::fsync(temp.fd()) != 0)
            fail(errno, path);
        // A rename refused below rewrites in place, which keeps a copy over this link.
        if (backup)
            keepBackup(fd, st, &loc, path, *backup, BackupKind::Link, guard);
        int refused = 0;
        {
            SaveGuard::Deferred quiet;
            struct stat there {};
            if (::fstatat(loc.dir.get(), loc.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameFile(there, st))
                failReplacedMeanwhile(path);
            refused = temp.renameOverTarget(path);
            if (!refused)
                guard.untrack(kCreatedSlot);
        }
        if (!refused) {
            ::fsync(loc.dir.get());
            return Replaced::Done;
        }
    }
    // An attribute the new file cannot take, or a target that takes no rename: the content made
    // is written over the target instead.
    temp.dropName();
    rewriteFrom(fd, st, &loc, path, temp.fd(), guard, backup);
    return Replaced::Done;
}

namespace {

// A name beside the file under which the backup is made before it is renamed over the
// backup's name; a leftover of a killed save goes as the new files' leftovers go.
class BackupName {
  public:
    BackupName(int dir, SaveGuard& guard) : dir_(dir), guard_(guard) {}
    ~BackupName() { drop(); }
    BackupName(const BackupName&) = delete;
    BackupName& operator=(const BackupName&) = delete;

    // The old file linked under a new name; false, with errno set, when it cannot be.
    bool link(int fd, const Location& loc) {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        return made([&](const std::string& name) {
            if (unnamedFilesCanBeNamed())
                return ::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            return ::linkat(loc.dir.get(), loc.name.c_str(), dir_, name.c_str(), 0) == 0;
        });
    }
    // A new empty file; invalid, with errno set, when none can be made.
    UniqueFd create() {
        UniqueFd fd;
        made([&](const std::string& name) {
            fd.reset(::openat(dir_, name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd)
                lockNewFile(fd.get());
            return bool(fd);
        });
        return fd;
    }
    // 0, or the failure of the rename over the backup's name.
    int renameTo(const std::string& backup) {
        SaveGuard::Deferred quiet;
        if (::renameat(dir_, name_.c_str(), dir_, backup.c_str()) != 0)
            return errno;
        guard_.untrack(kBackupSlot);
        name_.clear();
        return 0;
    }
    void drop() {
        if (name_.empty())
            return;
        SaveGuard::Deferred quiet;
        ::unlinkat(dir_, name_.c_str(), 0);
        guard_.untrack(kBackupSlot);
        name_.clear();
    }

  private:
    template <typename Make>
    bool made(Make make) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string name = tempName();
            SaveGuard::Deferred quiet;
            if (make(name)) {
                name_ = name;
                guard_.track(kBackupSlot, dir_, name_);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        errno = EEXIST;
        return false;
    }

    int dir_;
    SaveGuard& guard_;
    std::string name_;
};

[[noreturn]] void failBackup(int err, const std::string& path, const std::string& backup) {
    fail(err, path, "no backup '" + backup + "' could be made of it; the file was left as it was");
}

// The file open for writing at fd, opened again for reading.
UniqueFd reopenToRead(int fd, const struct stat& st, const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    UniqueFd r(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), kFlags));
    if (!r && errno == ENOENT)
        r.reset(::open(path.c_str(), kFlags));
    struct stat there {};
    if (r && (::fstat(r.get(), &there) != 0 || !sameFile(there, st))) {
        r.reset();
        errno = EAGAIN;
    }
    return r;
}

}  // namespace

void keepBackup(int fd, const struct stat& st, const Location* loc, const std::string& path,
                const std::string& suffix, BackupKind kind, SaveGuard& guard) {
    std::string shown = path + suffix;
    // Without the file's location, the folder the path names.
    UniqueFd pathDir;
    std::string name = loc ? loc->name : path;
    if (!loc) {
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        pathDir.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!pathDir)
            failBackup(errno, path, shown);
    }
    int dir = loc ? loc->dir.get() : pathDir.get();
    std::string backup = name + suffix;
    BackupName made(dir, guard);
    if (kind == BackupKind::Link && loc && made.link(fd, *loc)) {
        if (int err = made.renameTo(backup))
            failBackup(err, path, shown);
        return;
    }
    UniqueFd reading = reopenToRead(fd, st, path);
    if (!reading)
        failBackup(errno, path, shown);
    UniqueFd copy = made.create();
    if (!copy)
        failBackup(errno, path, shown);
    // As the file's own: its owner where that can be kept, its mode and attributes.
    bool whole = dropInheritedAccessList(copy.get()) && copyAll(reading.get(), copy.get());
    if (whole && ::fchown(copy.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
        whole = false;
    whole = whole &&
            (copyAttributes(fd, copy.get(), st.st_mode) ||
             ::fchmod(copy.get(), st.st_mode & 0777) == 0) &&
            ::fsync(copy.get()) == 0;
    int err = whole ? made.renameTo(backup) : errno;
    if (err)
        failBackup(err, path, shown);
}

}  // namespace velmora::platform::save

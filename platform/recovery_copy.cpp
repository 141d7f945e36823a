#include "platform/recovery_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/file_attributes.h"
#include "platform/temp_file.h"

namespace velmora::platform::save {

namespace {

enum class Folders { Existing, Made };

// A folder only this user may change, or nothing.
UniqueFd ownFolder(const std::string& dir, Folders folders, bool makeParent) {
    if (folders == Folders::Made) {
        if (makeParent)
            ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
        ::mkdir(dir.c_str(), 0700);
    }
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022))
        return {};
    return fd;
}

// A folder a copy may go to, and the copy's name there. A folder of the user's own is opened,
// or made, only when it is needed.
struct Place {
    UniqueFd dir;
    std::string name;
    std::string shownDir;
    bool beside = false;
    bool makeParent = false;

    bool open(Folders folders) {
        if (!dir)
            dir = ownFolder(shownDir, folders, makeParent);
        return bool(dir);
    }

    std::string shown() const {
        if (shownDir.empty())
            return name;
        return shownDir.back() == '/' ? shownDir + name : shownDir + "/" + name;
    }
};

std::string pathOfDescriptor(int fd) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/')
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

// Named after the file's name, so that the user sees whose copy it is; after its inode where
// the name leaves no room.
std::optional<Place> beside(const Location& loc, const struct stat& st, const std::string& path) {
    Place p;
    p.beside = true;
    p.dir.reset(::fcntl(loc.dir.get(), F_DUPFD_CLOEXEC, 0));
    if (!p.dir)
        return std::nullopt;
    p.name = "." + loc.name + ".velmora-old";
    if (p.name.size() > NAME_MAX)
        p.name = ".velmora-old-" + std::to_string(st.st_ino);
    p.shownDir = pathOfDescriptor(loc.dir.get());
    if (p.shownDir.empty()) {
        // locate() knows the folder without /proc only from a path that is no link.
        size_t slash = path.rfind('/');
        p.shownDir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }
    return p;
}

// In a folder holding copies of files from anywhere, a copy is named after its file system and
// inode: what stays of a file rewritten in place, also after a reboot.
std::string privateName(int fd, const struct stat& st) {
    struct statfs fs {};
    unsigned long long id = 0;
    if (::fstatfs(fd, &fs) == 0)
        std::memcpy(&id, &fs.f_fsid, std::min(sizeof id, sizeof fs.f_fsid));
    char name[64];
    if (id != 0)
        std::snprintf(name, sizeof name, "%016llx-%llu.velmora-old", id,
                      static_cast<unsigned long long>(st.st_ino));
    else
        std::snprintf(name, sizeof name, "dev%llx-%llu.velmora-old",
                      static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
    return name;
}

// Where a copy of the file goes, best first: beside it, then the user's cache folder (on disk,
// so that a copy outlives a power cut), the runtime folder, the user's own temporary folder.
std::vector<Place> places(int fd, const struct stat& st, const Location* loc,
                          const std::string& path) {
    std::vector<Place> all;
    if (loc)
        if (std::optional<Place> p = beside(*loc, st, path))
            all.push_back(std::move(*p));
    struct Own {
        std::string dir;
        bool makeParent;
    };
    std::vector<Own> own;
    std::string cache = absoluteFromEnv("XDG_CACHE_HOME");
    if (cache.empty() && !absoluteFromEnv("HOME").empty())
        cache = absoluteFromEnv("HOME") + "/.cache";
    if (!cache.empty())
        own.push_back({cache + "/velmora", true});
    if (std::string runtime = absoluteFromEnv("XDG_RUNTIME_DIR"); !runtime.empty())
        own.push_back({runtime + "/velmora", false});
    if (std::string tmp = temporaryDirectory(); tmp[0] == '/')
        own.push_back({tmp + "velmora-" + std::to_string(::geteuid()), false});
    std::string name = privateName(fd, st);
    for (const Own& o : own) {
        Place p;
        p.name = name;
        p.shownDir = o.dir;
        p.makeParent = o.makeParent;
        all.push_back(std::move(p));
    }
    return all;
}

// The file open for writing at fd, opened again for reading; nothing, with errno set, when it
// cannot be read.
UniqueFd openToRead(int fd, const struct stat& st, const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    UniqueFd r(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), kFlags));
    if (!r && errno == ENOENT)  // no /proc
        r.reset(::open(path.c_str(), kFlags));
    struct stat there {};
    if (r &&
        (::fstat(r.get(), &there) != 0 || there.st_dev != st.st_dev || there.st_ino != st.st_ino)) {
        r.reset();
        errno = EAGAIN;
    }
    return r;
}

// A folder opened only for its path takes no fsync; the file system is synced instead.
void syncFolder(int dir, int file) {
    if (::fsync(dir) == 0)
        return;
    UniqueFd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable && ::fsync(readable.get()) == 0)
        return;
    ::syncfs(file);
}

}  // namespace

RecoveryCopy::RecoveryCopy(RecoveryCopy&& o) noexcept
    : guard_(o.guard_),
      dir_(std::move(o.dir_)),
      name_(std::move(o.name_)),
      shown_(std::move(o.shown_)),
      fd_(std::move(o.fd_)),
      size_(o.size_),
      tracked_(std::exchange(o.tracked_, false)) {}

RecoveryCopy::~RecoveryCopy() {
    keep();
}

void RecoveryCopy::track() {
    guard_->track(kCopySlot, dir_.get(), name_);
    tracked_ = true;
}

void RecoveryCopy::untrack() {
    if (tracked_)
        guard_->untrack(kCopySlot);
    tracked_ = false;
}

void RecoveryCopy::remove() {
    if (name_.empty())
        return;
    SaveGuard::Deferred quiet;
    ::unlinkat(dir_.get(), name_.c_str(), 0);
    untrack();
    name_.clear();
    syncFolder(dir_.get(), fd_.get());
}

void RecoveryCopy::keep() {
    untrack();
}

std::optional<RecoveryCopy> RecoveryCopy::writeAt(UniqueFd dir, const std::string& name,
                                                  const std::string& shown, int reading,
                                                  SaveGuard& guard) {
    RecoveryCopy c(guard);
    c.dir_ = std::move(dir);
    c.shown_ = shown;
    // Unnamed until it is whole where the file system allows; else named at once, with mode 0
    // until it is whole, so that a copy found with mode 0 tells of a save that ended before the
    // file was touched.
    if (unnamedFilesCanBeNamed())
        c.fd_.reset(::openat(c.dir_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0));
    if (!c.fd_) {
        SaveGuard::Deferred quiet;
        c.fd_.reset(::openat(c.dir_.get(), name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!c.fd_)
            return std::nullopt;
        c.name_ = name;
        c.track();
    }
    struct stat st {};
    bool whole = dropInheritedAccessList(c.fd()) && copyAll(reading, c.fd()) &&
                 ::fchmod(c.fd(), 0600) == 0 && ::fsync(c.fd()) == 0 && ::fstat(c.fd(), &st) == 0;
    if (whole && c.name_.empty()) {
        SaveGuard::Deferred quiet;
        std::string self = "/proc/self/fd/" + std::to_string(c.fd());
        whole =
            ::linkat(AT_FDCWD, self.c_str(), c.dir_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (whole) {
            c.name_ = name;
            c.track();
        }
    }
    if (!whole) {
        int err = errno;
        c.remove();
        errno = err;
        return std::nullopt;
    }
    syncFolder(c.dir_.get(), c.fd());
    c.size_ = st.st_size;
    return c;
}

RecoveryCopy RecoveryCopy::make(int fd, const struct stat& st, const Location* loc,
                                const std::string& path, SaveGuard& guard) {
    UniqueFd reading = openToRead(fd, st, path);
    // Without a copy, a save ended halfway would leave the file damaged: it is not rewritten.
    if (!reading)
        fail(errno, path,
             "it cannot be read, so its old content cannot be kept while it is rewritten in "
             "place; the file was left as it was");
    int err = ENOENT;
    for (Place& p : places(fd, st, loc, path)) {
        if (!p.open(Folders::Made))
            continue;
        if (std::optional<RecoveryCopy> c =
                writeAt(std::move(p.dir), p.name, p.shown(), reading.get(), guard))
            return std::move(*c);
        err = errno;
    }
    fail(err, path,
         "no copy of its old content could be kept while it is rewritten in place; the file was "
         "left as it was");
}

void refuseAfterUnfinishedSave(int fd, const struct stat& st, const Location* loc,
                               const std::string& path) {
    uid_t me = ::geteuid();
    for (Place& p : places(fd, st, loc, path)) {
        struct stat copy {};
        if (!p.open(Folders::Existing) ||
            ::fstatat(p.dir.get(), p.name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(copy.st_mode))
            continue;
        // Beside a file, also the copy of a save by its owner or by root counts.
        if (copy.st_uid != me && !(p.beside && (copy.st_uid == st.st_uid || copy.st_uid == 0)))
            continue;
        if ((copy.st_mode & 07777) == 0) {
            if (copy.st_uid == me)
                ::unlinkat(p.dir.get(), p.name.c_str(), 0);
            continue;
        }
        throw Error(EEXIST, "Cannot write '" + displayName(path) +
                                "': an earlier save of it did not finish, so it may be damaged; "
                                "its old content is in '" +
                                displayName(p.shown()) +
                                "': compare the two, then remove the copy");
    }
}

}  // namespace velmora::platform::save

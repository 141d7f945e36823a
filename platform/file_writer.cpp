#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/recovery_copy.h"
#include "platform/save_guard.h"
#include "platform/save_steps.h"
#include "platform/temp_file.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace velmora::platform {

namespace save {

void fail(int err, const std::string& path, const std::string& aftermath) {
    Error e = systemError(err, "Cannot write", path);
    if (err == ENXIO)
        e = Error(err, "Cannot write '" + displayName(path) + "': no program reads from it");
    throw aftermath.empty() ? e : Error(e.number(), e.description() + "; " + aftermath);
}

void failReplacedMeanwhile(const std::string& path) {
    fail(EAGAIN, path, "another program replaced the file meanwhile");
}

}  // namespace save

namespace {

using save::fail;
using save::Producer;
using save::sameFile;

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

// The target opened by the kernel's rules, and where it lies. A target that did not exist is
// created; created says so, so that a failed save removes it again.
struct Target {
    UniqueFd fd;
    struct stat st {};
    bool created = false;
    std::optional<save::Location> location;  // of a regular file
};

// Opened as a redirection opens it, so that the kernel's rules for links, FIFOs and files in
// shared folders apply. A link to a missing file is followed as the kernel follows it, and its
// new target is the save's own.
Target openTarget(const std::string& path, SaveGuard& guard) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // A file made here is known to the guard before a signal may end the program.
    SaveGuard::Deferred quiet;
    Target t;
    t.fd.reset(::open(path.c_str(), kFlags | O_EXCL, 0666));
    t.created = bool(t.fd);
    if (!t.fd && errno == EEXIST) {
        struct stat before {};
        t.created = ::stat(path.c_str(), &before) != 0 && errno == ENOENT;
        t.fd.reset(::open(path.c_str(), kFlags, 0666));
    }
    if (!t.fd || ::fstat(t.fd.get(), &t.st) != 0)
        fail(errno, path);
    if (S_ISREG(t.st.st_mode))
        t.location = save::locate(t.fd.get(), t.st, path);
    if (t.created && t.location)
        guard.track(save::kCreatedSlot, t.location->dir.get(), t.location->name);
    return t;
}

// A target made by this save is removed again when the save fails before writing to it, unless
// its name has gone to another file meanwhile.
void removeIfMade(const Target& t) {
    if (!t.created || !t.location)
        return;
    const save::Location& loc = *t.location;
    struct stat there {};
    if (::fstatat(loc.dir.get(), loc.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(there, t.st))
        ::unlinkat(loc.dir.get(), loc.name.c_str(), 0);
}

void saveRegular(const Target& t, const std::string& path, const Producer& write, SaveGuard& guard,
                 const std::optional<std::string>& backup, int adoptable) {
    const std::optional<save::Location>& loc = t.location;
    // A file made by this save had no old content to keep.
    std::optional<std::string> kept = t.created ? std::nullopt : backup;
    try {
        if (!t.created)
            save::refuseAfterUnfinishedSave(t.fd.get(), t.st, loc ? &*loc : nullptr, path);
        if (loc && t.st.st_nlink == 1 &&
            save::replaceBeside(t.fd.get(), t.st, *loc, path, write, guard, kept, adoptable) ==
                save::Replaced::Done)
            return;
        save::rewriteInPlace(t.fd.get(), t.st, loc ? &*loc : nullptr, path, write, guard, kept);
    } catch (...) {
        removeIfMade(t);
        throw;
    }
}

// Whether path names the file open at fd, whose fstat st is: false also when it names none.
bool stillNamedHere(const std::string& path, const struct stat& st) {
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0)
        return sameFile(named, st);
    if (errno != ENOENT)
        fail(errno, path);
    return false;
}

// A regular target under the exclusive lock: the caller's, checked to be this file, or one
// taken here and held until the target is closed. Another writer may have renamed a new file
// in while we waited; that one is opened and locked instead.
Target openLocked(const std::string& path, SaveGuard& guard, const SaveOptions& options) {
    LockWaiter waiter(options.wait);
    for (;;) {
        Target t = openTarget(path, guard);
        if (!S_ISREG(t.st.st_mode))
            return t;
        try {
            if (options.held) {
                struct stat held {};
                if (::fstat(options.held->fd(), &held) != 0 || !sameFile(held, t.st))
                    save::failReplacedMeanwhile(path);
                return t;
            }
            if (!waiter.lock(t.fd.get(), LockMode::Exclusive, path))
                return t;
            // What the file is now, after the writer we waited for.
            if (::fstat(t.fd.get(), &t.st) != 0)
                fail(errno, path);
            if (stillNamedHere(path, t.st))
                return t;
        } catch (...) {
            removeIfMade(t);
            throw;
        }
        // The file made here is no longer ours to remove.
        guard.untrack(save::kCreatedSlot);
    }
}

// From the content's start; not copied at offsets: the target may be a pipe.
bool copyFrom(int content, int fd) {
    return copyBytes(content, 0, -1, fd);
}

}  // namespace

void refuseUnfinishedSave(const FileLock& lock, const std::string& path) {
    struct stat st {};
    if (::fstat(lock.fd(), &st) != 0)
        throw systemError(errno, "Cannot read", path);
    std::optional<save::Location> loc = save::locate(lock.fd(), st, path);
    save::refuseAfterUnfinishedSave(lock.fd(), st, loc ? &*loc : nullptr, path);
}

UniqueFd memoryFile() {
    UniqueFd fd(::memfd_create("velmora-save", MFD_CLOEXEC));
    if (!fd)
        throw Error(errno, std::string("Cannot hold the content to save: ") + std::strerror(errno));
    return fd;
}

UniqueFd scratchFileFor(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    return fd ? std::move(fd) : memoryFile();
}

UniqueFd scratchFileForOutput(const std::optional<std::string>& path) {
    if (path && !path->starts_with("/dev/"))
        return scratchFileFor(*path);
    return scratchFileFor(temporaryDirectory() + "-");
}

namespace {

// adoptable: see replaceBeside.
void saveWith(const std::string& path, const Producer& write, const SaveOptions& options,
              int adoptable) {
    SaveGuard guard;
    if (std::optional<int> fd = inheritedDescriptor(path)) {
        streamTo(*fd, path, write);
        return;
    }
    Target target = openLocked(path, guard, options);
    if (!S_ISREG(target.st.st_mode)) {
        streamTo(target.fd.get(), path, write);
        return;
    }
    saveRegular(target, path, write, guard, options.backup, adoptable);
}

}  // namespace

void saveFileWith(const std::string& path, const Producer& write, const SaveOptions& options) {
    saveWith(path, write, options, -1);
}

void saveFileFrom(const std::string& path, int content, const SaveOptions& options) {
    saveWith(
        path, [&](int fd) { return copyFrom(content, fd); }, options, content);
}

void saveFile(const std::string& path, std::string_view bytes, const SaveOptions& options) {
    saveFileWith(
        path, [&](int fd) { return writeAll(fd, bytes); }, options);
}

}  // namespace velmora::platform

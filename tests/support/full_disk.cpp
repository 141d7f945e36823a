/*
 * Builds a 64 KiB tmpfs in a private mount namespace and takes it down again. unshare and setns
 * act on the calling thread, so the object must be made and destroyed on the same one.
 */
#include "support/full_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::test {

FullDisk::FullDisk() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-disk-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // Opened before unshare, after which this path would name the new namespace.
    ownNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (ownNamespace_ < 0 || ::unshare(CLONE_NEWNS) != 0)
        return;
    // Private, so that the mount does not spread to the namespace left behind.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
}

FullDisk::~FullDisk() {
    // Unmounts while still in the namespace that holds the mount; only then does the thread go
    // back and remove the folder.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (ownNamespace_ >= 0) {
        ::setns(ownNamespace_, CLONE_NEWNS);
        ::close(ownNamespace_);
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void FullDisk::fill() const {
    int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make the filler");
    static const char block[4096] = {};
    // Keeps a size while writes succeed and halves it on failure, from 4096 down to 1; a failed
    // one-byte write ends the loop.
    for (size_t size = sizeof block; size > 0;) {
        if (::write(fd, block, size) < 0)
            size /= 2;  // ENOSPC: fill the last bytes with smaller writes
    }
    ::close(fd);
}

}  // namespace velmora::test

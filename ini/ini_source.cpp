/*
 * Keeps a file open under its lock, notes its size and write time, guesses its encoding from its
 * first bytes, then hands out its content in blocks. Reads name their position and offset_ is the
 * cursor, so sampling the head moves nothing and a new pass needs no seek. The guess must come
 * before rewind(), which starts after the byte order mark the guess found.
 */
#include "ini/ini_source.h"

#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace velmora::ini {

namespace {

// May give fewer bytes than asked for; 0 means the end of the file. A read that a signal broke off
// is tried again.
size_t preadSome(int fd, char* to, size_t size, off_t at, const std::string& path) {
    for (;;) {
        ssize_t n = ::pread(fd, to, size, at);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            throw systemError(errno, "Cannot read", path);
    }
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

IniSource::IniSource(const std::string& path, const platform::LockWait& wait)
    : path_(path), lock_(platform::FileLock::acquire(path, platform::LockMode::Shared, wait)) {
    if (::fstat(lock_.fd(), &opened_) != 0)
        throw systemError(errno, "Cannot read", path);
    std::string head(platform::kEncodingSample, '\0');
    size_t got = 0;
    // One read may fall short, so reading goes on until the sample is full or a shorter file ends.
    while (got < head.size()) {
        size_t n = preadSome(lock_.fd(), head.data() + got, head.size() - got,
                             static_cast<off_t>(got), path);
        if (n == 0)
            break;
        got += n;
    }
    head.resize(got);
    guess_ = platform::guessEncoding(head);
    rewind();
}

bool IniSource::read(std::string& block) {
    // Back to full size each time, as the call before may have cut the block down.
    block.resize(kBlockSize);
    size_t n = preadSome(lock_.fd(), block.data(), block.size(), offset_, path_);
    block.resize(n);
    offset_ += static_cast<off_t>(n);
    return n > 0;
}

bool IniSource::changed() const {
    struct stat now {};
    // A file that can no longer be examined counts as changed.
    if (::fstat(lock_.fd(), &now) != 0)
        return true;
    return now.st_size != opened_.st_size || !sameTime(now.st_mtim, opened_.st_mtim);
}

}  // namespace velmora::ini

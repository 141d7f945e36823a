/*
 * Reads at an offset are cut to the size known at construction, so one starting at or past the end
 * gives 0 bytes.
 */
#include "ini/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::ini {

FileBytes::FileBytes(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw systemError(errno, "Cannot read", path_);
    size_ = static_cast<size_t>(st.st_size);
}

size_t FileBytes::read(size_t offset, char* to, size_t n) const {
    // The offset is tested first because size_ - offset would wrap past the end; with size_ 10,
    // offset 8 and n 5, n becomes 2.
    n = offset >= size_ ? 0 : std::min(n, size_ - offset);
    size_t got = 0;
    while (got < n) {
        // pread may give fewer bytes than asked, so the loop goes on from got; the descriptor's
        // own offset stays unmoved.
        ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw systemError(errno, "Cannot read", path_);
        // Shorter than it was: another program that takes no lock cut it.
        if (r == 0)
            throw Error(EIO, "Cannot read '" + platform::displayName(path_) +
                                 "': another program shortened it meanwhile");
        got += static_cast<size_t>(r);
    }
    return got;
}

size_t MemoryBytes::read(size_t offset, char* to, size_t n) const {
    n = offset >= bytes_.size() ? 0 : std::min(n, bytes_.size() - offset);
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (n)
        std::memcpy(to, bytes_.data() + offset, n);
    return n;
}

}  // namespace velmora::ini

/*
 * Moves bytes to a descriptor until none are left, turning short or interrupted transfers into a
 * single true or false. The range copy first lets the kernel move the bytes; where that does not
 * work it goes on with pread and the write loop from the offset already reached. Starting
 * writeback reports nothing back.
 */
#include "platform/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmora::platform {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // a write that takes nothing would never end
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool copyBytes(int from, off_t at, off_t end, int to) {
    auto left = [&] { return end < 0 ? size_t(1) << 30 : size_t(end - at); };
    while (end < 0 || at < end) {
        const ssize_t n = ::copy_file_range(from, &at, to, nullptr, left(), 0);
        if (n > 0)
            continue;
        if (n == 0) {
            if (end < 0)
                return true;
            errno = EIO;
            return false;
        }
        if (errno == EINTR)
            continue;
        // These errors may only mean that the kernel cannot copy between this pair of descriptors.
        // Each successful call has moved at past what it copied, so the loop below neither repeats
        // nor skips bytes.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF)
            return false;
        break;
    }
    char buf[1 << 16];
    while (end < 0 || at < end) {
        const ssize_t n = ::pread(from, buf, std::min(sizeof buf, left()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            if (end < 0)
                return true;
            errno = EIO;
            return false;
        }
        if (!writeAll(to, std::string_view(buf, static_cast<size_t>(n))))
            return false;
        at += n;
    }
    return true;
}

void startWriteback(int fd, off_t from, off_t length) {
    ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace velmora::platform

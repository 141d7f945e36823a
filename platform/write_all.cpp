#include "platform/write_all.h"

#include <fcntl.h>
#include <unistd.h>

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

void startWriteback(int fd, off_t from, off_t length) {
    ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace velmora::platform

#include "window/can_open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modMain {

bool Can_Open_File(const std::string& path) {
    if (path.empty())
        return false;
    // Non-blocking, so that opening a pipe with no writer does not wait.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace modMain

#include "platform/temp_file.h"

#include <unistd.h>

#include <cstdlib>

namespace velmora::platform {

size_t GetTempPath(std::string& buffer) {
    const char* env = std::getenv("TMPDIR");
    buffer = (env && *env) ? env : "/tmp";
    if (buffer.back() != '/')
        buffer += '/';
    return buffer.size();
}

unsigned GetTempFileName(const std::string& dir, const std::string& prefix, std::string& path) {
    std::string name = dir;
    if (!name.empty() && name.back() != '/')
        name += '/';
    name += prefix + "XXXXXX";
    // mkstemp creates the file with O_EXCL, so a name is never shared.
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return 0;
    ::close(fd);
    path = name;
    return static_cast<unsigned>(fd) + 1;
}

}  // namespace velmora::platform

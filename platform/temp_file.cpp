#include "platform/temp_file.h"

#include <unistd.h>

#include <cstdlib>

namespace velmora::platform {

std::string temporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env && *env) ? env : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::optional<std::string> createTemporaryFile(const std::string& dir, std::string_view prefix) {
    std::string name = dir;
    if (!name.empty() && name.back() != '/')
        name += '/';
    name.append(prefix).append("XXXXXX");
    // mkstemp creates the file with O_EXCL, so a name is never shared.
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return name;
}

}  // namespace velmora::platform

// Where libxml2's parser reads from, in pieces (xmlCtxtReadIO): an open file, or a text already in
// memory, never copied whole first.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace velmora::xml::support {

// A file and the first read error.
struct FdSource {
    int fd;
    int error = 0;
};

inline int readFd(void* context, char* buffer, int len) {
    auto* source = static_cast<FdSource*>(context);
    for (;;) {
        ssize_t n = ::read(source->fd, buffer, static_cast<size_t>(len));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            source->error = errno;
            return -1;
        }
    }
}

struct MemorySource {
    std::string_view rest;
};

inline int readMemory(void* context, char* buffer, int len) {
    auto* source = static_cast<MemorySource*>(context);
    size_t n = std::min(source->rest.size(), static_cast<size_t>(len));
    std::memcpy(buffer, source->rest.data(), n);
    source->rest.remove_prefix(n);
    return static_cast<int>(n);
}

}  // namespace velmora::xml::support

// Where libxml2's parser reads from, in pieces (xmlCtxtReadIO): an open file, or a text already in
// memory, never copied whole first.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "document/declared_encoding.h"

namespace velmora::xml::support {

// The bytes of a file's head that tell its byte order mark and declaration.
inline constexpr size_t kHeadSize = kDeclarationHead;

// A file, its head and the first read error.
struct FdSource {
    int fd;
    int error = 0;
    char head[kHeadSize] = {};
    size_t headSize = 0;

    std::string_view headBytes() const { return {head, headSize}; }
};

inline int readFd(void* context, char* buffer, int len) {
    auto* source = static_cast<FdSource*>(context);
    for (;;) {
        ssize_t n = ::read(source->fd, buffer, static_cast<size_t>(len));
        if (n >= 0) {
            size_t kept = std::min(static_cast<size_t>(n), kHeadSize - source->headSize);
            std::memcpy(source->head + source->headSize, buffer, kept);
            source->headSize += kept;
            return static_cast<int>(n);
        }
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

/*
 * Reads a whole regular file by path, as raw bytes or as decoded text, and reports failures as an
 * Error that names the path. The path is opened and checked first, then read to its end, and the
 * bytes go through decodeText. A NUL found there becomes a refusal, so callers of readTextFile get
 * text or an exception.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::platform {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

}  // namespace

UniqueFd openForReading(const std::string& path) {
    // O_NOCTTY keeps a terminal named by path from becoming the controlling terminal before the
    // check below refuses it.
    UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!f)
        throw systemError(errno, "Cannot open", path);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0)
        throw systemError(errno, "Cannot read", path);
    // A folder opens read-only without error, so it has to be told apart here, on the descriptor
    // itself rather than the path, which may name another file by now.
    if (S_ISDIR(st.st_mode))
        throw systemError(EISDIR, "Cannot read", path);
    if (!S_ISREG(st.st_mode))
        throw Error(EINVAL, "Cannot read '" + displayName(path) + "': it is " + kindOf(st.st_mode) +
                                ", not a regular file");
    // Reads of a regular file do not block anyway; the flag only kept the open from waiting.
    ::fcntl(f.get(), F_SETFL, ::fcntl(f.get(), F_GETFL) & ~O_NONBLOCK);
    return f;
}

std::string readFileBytes(const std::string& path) {
    UniqueFd f = openForReading(path);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0)
        throw systemError(errno, "Cannot read", path);
    return readRest(f.get(), st, path);
}

std::string readRest(int fd, const struct stat& st, const std::string& path) {
    std::string bytes;
    // The size is only a hint for the allocation: a file may grow or report 0, so the loop stops
    // at a read of 0 bytes.
    if (st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError(errno, "Cannot read", path);
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

DecodedText readTextFile(const std::string& path) {
    DecodedText d = decodeText(readFileBytes(path));
    // Decoding leaves the text empty when it meets a NUL; without this check such a file would
    // pass for an empty one.
    requireText(d, path);
    return d;
}

void requireText(const DecodedText& d, const std::string& path) {
    if (d.nulLine)
        throw notATextFile(path, d.nulLine);
}

Error notATextFile(const std::string& path, size_t nulLine) {
    return Error(kErrBadText,
                 "Cannot read '" + displayName(path) +
                     "': it is not a text file (it holds NUL bytes, the first on line " +
                     std::to_string(nulLine) + ")");
}

}  // namespace velmora::platform

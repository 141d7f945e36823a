#include "cli/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/write_all.h"

namespace velmora::cli {

namespace {

constexpr const char* kStandardInput = "/dev/stdin";

// Copies standard input to fd; false on a read or write failure, with errno set.
bool copyInput(int fd) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!platform::writeAll(fd, std::string_view(buffer, static_cast<size_t>(n))))
            return false;
    }
}

}  // namespace

std::string inputPath(const std::string& argument) {
    if (argument != "-")
        return argument;
    // On disk where the folder takes one, so that a large document is not held in memory.
    platform::UniqueFd copy = platform::scratchFileForOutput(std::nullopt);
    if (!copyInput(copy.get()))
        throw systemError(errno, "Cannot read", "standard input");
    if (::dup2(copy.get(), STDIN_FILENO) < 0)
        throw systemError(errno, "Cannot read", "standard input");
    return kStandardInput;
}

std::string outputPath(const std::string& argument) {
    return argument == "-" ? "/dev/stdout" : argument;
}

}  // namespace velmora::cli

// Replacing a file only once its new content is completely written: the bytes go to a new file
// beside it, which is then renamed over it. A failure leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// Writes bytes to path. An existing file keeps its permissions; a symbolic link is followed and
// its target replaced. Throws Error (errno) on failure, with nothing changed at path.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// The same, for a writer that produces the content in pieces; write(fd) returns false on failure
// with errno set.
template <typename Writer>
void writeFileAtomicallyWith(const std::string& path, Writer&& write);

namespace detail {
class PendingFile {
  public:
    explicit PendingFile(const std::string& path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    int fd() const { return fd_; }
    void fail(int err);  // throws
    void commit();

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};
}  // namespace detail

template <typename Writer>
void writeFileAtomicallyWith(const std::string& path, Writer&& write) {
    detail::PendingFile f(path);
    if (!write(f.fd()))
        f.fail(errno);
    f.commit();
}

}  // namespace velmora::platform

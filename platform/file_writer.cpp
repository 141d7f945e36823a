#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/error.h"
#include "platform/write_all.h"

namespace velmora::platform {

namespace {

// The file a path finally names: links followed, also when the target does not exist yet.
std::string resolveTarget(const std::string& path) {
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            return p;
        std::string link(buf, static_cast<size_t>(n));
        if (link.empty() || link[0] != '/') {
            size_t slash = p.rfind('/');
            link = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
        }
        p = link;
    }
    return p;
}

mode_t currentUmask() {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

namespace detail {
class PendingFile {
  public:
    explicit PendingFile(const std::string& path);
    ~PendingFile();
    int fd() const { return fd_; }
    void fail(int err);
    void commit();

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

PendingFile::PendingFile(const std::string& path) : target_(resolveTarget(path)) {
    struct stat st {};
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw systemError(EISDIR, "Cannot write", path);
    // A read-only file stays read-only, also for root, whom the rename would let through.
    if (exists && (::access(target_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0))
        throw systemError(EACCES, "Cannot write", path);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot be replaced; it is written in place.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0)
            throw systemError(errno, "Cannot write", path);
        return;
    }
    temp_ = target_ + ".XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) {
        int err = errno;
        temp_.clear();
        throw systemError(err, "Cannot write", path);
    }
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd_, mode);
}

PendingFile::~PendingFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

void PendingFile::fail(int err) {
    throw systemError(err, "Cannot write", target_);
}

void PendingFile::commit() {
    if (!temp_.empty() && ::fsync(fd_) != 0)
        fail(errno);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0)
        fail(errno);
    if (temp_.empty())
        return;
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        fail(errno);
    temp_.clear();
}

}  // namespace detail

void saveFileWith(const std::string& path, const std::function<bool(int fd)>& write) {
    detail::PendingFile f(path);
    if (!write(f.fd()))
        f.fail(errno);
    f.commit();
}

void saveFile(const std::string& path, std::string_view bytes) {
    saveFileWith(path, [&](int fd) { return writeAll(fd, bytes); });
}

}  // namespace velmora::platform

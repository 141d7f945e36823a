#include "platform/file_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <optional>
#include <string>

namespace velmora::platform::save {

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

bool unsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// A file system without extended attributes has none to keep: an empty list.
std::optional<std::string> namesOf(int fd) {
    for (;;) {
        ssize_t n = ::flistxattr(fd, nullptr, 0);
        if (n < 0)
            return unsupported(errno) ? std::optional<std::string>("") : std::nullopt;
        std::string names(static_cast<size_t>(n), '\0');
        n = ::flistxattr(fd, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            return names;
        }
        if (errno != ERANGE)  // ERANGE: one was added meanwhile
            return std::nullopt;
    }
}

// The value, or nothing with errno set; ENODATA when it went meanwhile.
std::optional<std::string> valueOf(int fd, const char* name) {
    for (;;) {
        ssize_t n = ::fgetxattr(fd, name, nullptr, 0);
        if (n < 0)
            return std::nullopt;
        std::string value(static_cast<size_t>(n), '\0');
        n = ::fgetxattr(fd, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

}  // namespace

bool dropInheritedAccessList(int fd) {
    return ::fremovexattr(fd, kAccessList) == 0 || errno == ENODATA || unsupported(errno);
}

bool copyAttributes(int from, int to, mode_t mode) {
    std::optional<std::string> names = namesOf(from);
    if (!names)
        return false;
    for (size_t at = 0; at < names->size();) {
        const char* name = names->c_str() + at;
        at += std::char_traits<char>::length(name) + 1;
        std::optional<std::string> value = valueOf(from, name);
        if (!value && errno == ENODATA)
            continue;
        if (!value || ::fsetxattr(to, name, value->data(), value->size(), 0) != 0)
            return false;
    }
    // Last: setting the access list sets the mode's permission bits from it and may clear the
    // set-group-id bit; the mode sets the list's mask back to the group bits, which it was.
    return ::fchmod(to, mode & 07777) == 0;
}

}  // namespace velmora::platform::save

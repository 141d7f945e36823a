#include "platform/error.h"

#include <cstring>
#include <utility>

#include "platform/display_name.h"

namespace velmora {

Error systemError(int err, const std::string& action, const std::string& path) {
    return Error(err, action + " '" + platform::displayName(path) + "': " + std::strerror(err));
}

Error outOfMemory(std::string source) {
    return Error(kErrOutOfMemory, "Out of memory", std::move(source));
}

}  // namespace velmora

#include "platform/error.h"

#include <cstring>

#include "platform/display_name.h"

namespace velmora {

Error systemError(int err, const std::string& action, const std::string& path) {
    return Error(err, action + " '" + platform::displayName(path) + "': " + std::strerror(err));
}

}  // namespace velmora

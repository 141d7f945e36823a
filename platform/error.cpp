#include "platform/error.h"

#include <cstring>

namespace velmora {

Error systemError(int err, const std::string& action, const std::string& path) {
    return Error(err, action + " '" + path + "': " + std::strerror(err));
}

}  // namespace velmora

/*
 * Builds the program's common errors, so that their numbers and wording are set in one place.
 */
#include "platform/error.h"

#include <cstring>
#include <utility>

#include "platform/display_name.h"

namespace velmora {

Error systemError(int err, const std::string& action, const std::string& path) {
    // The number goes in as it is beside its text, so callers can still tell failures apart; the
    // path is escaped because it may hold line breaks.
    return Error(err, action + " '" + platform::displayName(path) + "': " + std::strerror(err));
}

Error outOfMemory(std::string source) {
    return Error(kErrOutOfMemory, "Out of memory", std::move(source));
}

Error textTooLong(size_t longest) {
    return Error(kErrBadText, "The text is longer than the " + std::to_string(longest) +
                                  " bytes a document can load again");
}

}  // namespace velmora

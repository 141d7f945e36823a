#include "ini/ini_edit.h"

namespace velmora::ini {

std::optional<std::string> iniGet(const std::string&, const std::string&, const std::string&,
                                  const platform::LockWait&) {
    return std::nullopt;
}

EditOutcome iniSet(const std::string&, const std::vector<ValueEdit>&, NewEntries,
                   const platform::LockWait&) {
    return {};
}

}  // namespace velmora::ini

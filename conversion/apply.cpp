#include "conversion/apply.h"

namespace velmora::conversion {

ApplyOutcome applyToIniFile(const std::string&, const std::string&, ini::NewEntries,
                            const platform::LockWait&) {
    return {};
}

TextApply applyToIniText(const std::string&, std::string_view, platform::Encoding, ini::NewEntries,
                         const platform::LockWait&) {
    return {};
}

}  // namespace velmora::conversion

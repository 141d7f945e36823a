/*
 * Cuts a text down to its first through last character other than a space.
 */
#include "ini/line_scan.h"

namespace velmora::ini {

std::string_view trimSpaces(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    // Empty or all spaces: substr would throw at npos.
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace velmora::ini

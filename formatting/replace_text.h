// Replace-all on 16-bit texts, as the encoding label of the XML view is changed with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::formatting {

// Compare modes: 0 compares character codes exactly; any other value ignores letter case.
inline constexpr int32_t kCompareExact = 0;
inline constexpr int32_t kCompareIgnoreCase = 1;

// expression with every occurrence of find replaced by replaceWith. The first occurrence is
// looked for ignoring letter case, every later one with the compare mode, each from behind the
// text inserted last, which is never searched again. An empty find changes nothing.
std::u16string Replace_Text(std::u16string_view expression, std::u16string_view find,
                            std::u16string_view replaceWith, int32_t compare);

}  // namespace velmora::formatting

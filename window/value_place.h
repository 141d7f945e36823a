// Where a key's Value stands in the XML view's text, so that Set can show the value it changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "textview/buffer/text_lines.h"

namespace velmora::window {

// The byte offset of the content of the Value of the first Key named key in the first Section
// named section, the names compared exactly, as Set finds them in the document; none when the
// text holds no such Value. For an empty Value written as one tag, the offset of that tag.
std::optional<size_t> valueOffset(std::string_view xml, std::string_view section,
                                  std::string_view key);

// The view's place of a byte offset of a text whose lines end in CR LF, LF or CR.
textview::TextPos placeOf(std::string_view text, size_t offset);

}  // namespace velmora::window

// Where a key's Value stands in the XML view's text, so that Set can show the value it changed,
// and byte offsets of a text as places of a view.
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

// Byte offsets of a UTF-8 text as places of the view, which counts lines by the line rule and
// the UTF-16 units within them. Taken in order, so that the text is read once.
class PlaceFinder {
  public:
    explicit PlaceFinder(std::string_view text) : text_(text) {}
    textview::TextPos placeOf(size_t offset);

  private:
    std::string_view text_;
    size_t byte_ = 0;
    bool afterCr_ = false;  // the text before byte_ ends with CR
    textview::TextPos place_;
};

// The view's place of one byte offset of the text.
textview::TextPos placeOf(std::string_view text, size_t offset);

}  // namespace velmora::window

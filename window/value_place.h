// Where a key's Value stands in the XML view's text, so that Set can show the value it changed,
// and byte offsets of a text as places of a view.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "textview/buffer/text_lines.h"

namespace velmora::window {

// Where the content of the Value of the first Key named key in the first Section named section
// stands in a text given in pieces (the names compared exactly, as Set finds them in the
// document); for an empty Value written as one tag, the place of that tag. Only what a piece
// leaves unfinished is kept, so that a large text can be looked through as it is made.
class ValuePlaceScan {
  public:
    ValuePlaceScan(std::string section, std::string key);
    ~ValuePlaceScan();
    ValuePlaceScan(const ValuePlaceScan&) = delete;
    ValuePlaceScan& operator=(const ValuePlaceScan&) = delete;

    void feed(std::string_view piece);
    // None when the text holds no such Value.
    std::optional<textview::TextPos> finish();

  private:
    class Scan;
    std::unique_ptr<Scan> scan_;
};

// The view's place after a text given in order, piece by piece, counting lines by the line rule
// and the UTF-16 units within them; a piece ends between two characters.
class PlaceCounter {
  public:
    textview::TextPos advance(std::string_view run);
    textview::TextPos place() const { return place_; }

  private:
    bool afterCr_ = false;  // the text so far ends with CR
    textview::TextPos place_;
};

// Byte offsets of a UTF-8 text as places of the view, which counts lines by the line rule and
// the UTF-16 units within them. Taken in order, so that the text is read once.
class PlaceFinder {
  public:
    explicit PlaceFinder(std::string_view text) : text_(text) {}
    textview::TextPos placeOf(size_t offset);

  private:
    std::string_view text_;
    size_t byte_ = 0;
    PlaceCounter counter_;
};

}  // namespace velmora::window

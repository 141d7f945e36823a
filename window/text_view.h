// The text of the two multi-line views, and the XML view's next text as a command's work makes
// it on the worker from the pieces a layout hands on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formatting/display_stream.h"
#include "textview/buffer/text_lines.h"
#include "window/value_place.h"

namespace velmora::textview {
class PlainTextView;
}

namespace velmora::window {

using textview::PlainTextView;

// The view's text exactly as the user sees it, its lines ended by LF.
std::string viewText(const PlainTextView& view);

// Throws Error when what was read of the view's text was not the text: its scratch file failed
// to read back, and a save would write U+FFFD in its place.
void refuseUnreadText(const textview::TextLines& lines);

// Whether the view holds no text at all.
bool isEmpty(const PlainTextView& view);

// Whether two texts are the same; blocks they share are not looked into.
bool sameText(const textview::TextLines& a, const textview::TextLines& b);

// The XML view's next text, built beside the view's text so that the blocks that come out the
// same are shared, and looked through on the way for the place of a Value when asked.
class ViewFill : public formatting::ViewSink {
  public:
    // like: the view's text now, read on the worker, which must not change until finish.
    explicit ViewFill(const textview::TextLines& like) : like_(like), builder_(like) {}

    void lookFor(std::string section, std::string key);
    void append(std::string_view piece) override;
    void restart() override;

    struct Filled {
        textview::TextLines lines;
        std::optional<textview::TextPos> place;  // of the Value looked for, if found
    };
    Filled finish() &&;

  private:
    const textview::TextLines& like_;
    textview::TextLinesBuilder builder_;
    std::string section_, key_;
    std::unique_ptr<ValuePlaceScan> scan_;
};

}  // namespace velmora::window

#include "window/text_view.h"

#include <functional>

#include "textview/view/plain_text_view.h"

namespace velmora::window {

std::string viewText(const PlainTextView& view) {
    return view.toUtf8();
}

void replaceViewText(PlainTextView& view, std::string_view utf8) {
    // As the view would hold it: without a leading byte order mark.
    if (utf8.starts_with("\xEF\xBB\xBF"))
        utf8.remove_prefix(3);
    // Built beside the view's text, sharing the blocks that came out the same; the view keeps
    // for undo only what differs.
    textview::TextLinesBuilder builder(view.textLines());
    builder.append(utf8);
    view.adoptText(std::move(builder).finish());
}

TextStamp TextStamp::of(std::string_view text) {
    return {text.size(), std::hash<std::string_view>{}(text)};
}

void PlainTextXmlView::readText(const std::function<void(const std::string&)>& use) const {
    if (pending_)
        use(*pending_);
    else
        use(viewText(view_));
}

std::optional<std::string> PlainTextXmlView::commit() {
    if (pending_)
        replaceViewText(view_, *pending_);
    return std::exchange(pending_, std::nullopt);
}

}  // namespace velmora::window

#include "window/text_view.h"

#include "window/plain_text_view.h"

namespace velmora::window {

std::string viewText(const PlainTextView& view) {
    return view.toUtf8();
}

void PlainTextXmlView::commit() {
    if (!pending_)
        return;
    view_.setText(*pending_);
    pending_.reset();
}

}  // namespace velmora::window

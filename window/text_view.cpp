#include "window/text_view.h"

#include "textview/view/plain_text_view.h"

namespace velmora::window {

std::string viewText(const PlainTextView& view) {
    return view.toUtf8();
}

void PlainTextXmlView::readText(const std::function<void(const std::string&)>& use) const {
    if (pending_)
        use(*pending_);
    else
        use(viewText(view_));
}

void PlainTextXmlView::commit() {
    if (!pending_)
        return;
    view_.setText(*pending_);
    pending_.reset();
}

}  // namespace velmora::window

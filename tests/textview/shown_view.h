// How the text view's tests start: a view shown and focused, holding a text, its cursor at the
// start.
#pragma once

#include <QtTest>

#include "textview/view/plain_text_view.h"

namespace velmora::textview::test {

inline void showWithText(PlainTextView& view, const QString& text, QSize size) {
    view.resize(size);
    view.setPlainText(text);
    view.show();
    view.activateWindow();
    view.setFocus();
    if (!QTest::qWaitForWindowActive(&view))
        qWarning("view not active");
}

}  // namespace velmora::textview::test

#include "window/view_highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

namespace velmora::window {

ViewHighlighter::ViewHighlighter(QPlainTextEdit* view, Scanner scan)
    : QObject(view), view_(view), viewport_(view->viewport()), scan_(scan) {
    viewport_->installEventFilter(this);
}

bool ViewHighlighter::eventFilter(QObject* watched, QEvent* event) {
    // Before the view paints, so that it paints the colours at once. The view is asked nothing
    // for other events: some come while it is being taken down.
    if (event->type() == QEvent::Paint && watched == viewport_)
        highlight(static_cast<QPaintEvent*>(event)->rect());
    return false;
}

const HighlightFormats& ViewHighlighter::formats() {
    if (!formats_ || view_->palette() != palette_) {
        palette_ = view_->palette();
        formats_.emplace(palette_);
    }
    return *formats_;
}

void ViewHighlighter::highlight(const QRect& area) {
    const HighlightFormats& f = formats();
    QTextBlock block = view_->cursorForPosition(QPoint(0, area.top())).block();
    QAbstractTextDocumentLayout* layout = view_->document()->documentLayout();
    qreal top = view_->cursorRect(QTextCursor(block)).top();
    while (block.isValid() && top <= area.bottom()) {
        if (block.isVisible()) {
            highlightBlock(block, f);
            top += layout->blockBoundingRect(block).height();
        }
        block = block.next();
    }
}

void ViewHighlighter::highlightBlock(const QTextBlock& block, const HighlightFormats& formats) {
    QList<QTextLayout::FormatRange> ranges;
    for (const Span& s : scan_(block.text()))
        ranges.append({s.start, s.length, formats.of(s.kind)});
    QTextLayout* layout = block.layout();
    if (layout->formats() == ranges)
        return;
    layout->setFormats(ranges);
    // Lays the line out anew with its colours; the text and its undo history stay as they are.
    view_->document()->markContentsDirty(block.position(), block.length());
}

}  // namespace velmora::window

// PlainTextView: the mouse and the context menu.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

// Turns presses, drags and repeated clicks into cursor moves and selections, and builds the
// context menu. A left press sets the anchor and selectingWithMouse_; moves then extend the
// selection, with a timer scrolling on while the pointer is outside the viewport, until the
// release stops both. A double click selects a word and starts the wait for a third press, which
// selects the line.
constexpr int kDragScrollInterval = 50;  // ms

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

}  // namespace

void PlainTextView::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // This goes before pressStartsDrag because the third press falls on the word the double click
    // has just selected, and could otherwise be taken as the start of a drag. The press must also
    // be close to the double click.
    if (e->button() == Qt::LeftButton && tripleClick_.isActive() &&
        (at - doubleClickPoint_).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance()) {
        tripleClick_.stop();
        selectLineAt(positionAt(at));
        copyToSelectionClipboard();
        e->accept();
        return;
    }
    if (pressStartsDrag(e)) {
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        preferredX_ = -1;
        moveCursor(positionAt(at), e->modifiers() & Qt::ShiftModifier);
        selectingWithMouse_ = true;
        dragPoint_ = at;
        e->accept();
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (e->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // Read before the cursor moves, since the clipboard's text may be this view's own
        // selection, which the move drops.
        const QString text = clipboard->text(QClipboard::Selection);
        preferredX_ = -1;
        moveCursor(positionAt(at), false);
        insertFromMouse(text);
        e->accept();
        return;
    }
    e->ignore();
}

void PlainTextView::mouseMoveEvent(QMouseEvent* e) {
    if (moveStartsDrag(e)) {
        e->accept();
        return;
    }
    if (!selectingWithMouse_ || !(e->buttons() & Qt::LeftButton)) {
        e->ignore();
        return;
    }
    dragPoint_ = e->position().toPoint();
    if (viewport()->rect().contains(dragPoint_)) {
        dragScroll_.stop();
        moveCursor(positionAt(dragPoint_), true);
    } else {
        // The timer keeps the scrolling going when the pointer is held still outside. It is not
        // restarted while active, as steady movement would then keep putting off its next tick.
        if (!dragScroll_.isActive())
            dragScroll_.start(kDragScrollInterval, this);
        dragScrollStep();
    }
    e->accept();
}

void PlainTextView::dragScrollStep() {
    // Faster the farther the pointer is from the viewport.
    const QRect r = viewport()->rect();
    QScrollBar* v = verticalScrollBar();
    if (dragPoint_.y() < r.top())
        v->setValue(v->value() - 1 - (r.top() - dragPoint_.y()) / lineHeight_);
    else if (dragPoint_.y() > r.bottom())
        v->setValue(v->value() + 1 + (dragPoint_.y() - r.bottom()) / lineHeight_);
    QScrollBar* h = horizontalScrollBar();
    if (dragPoint_.x() < r.left())
        h->setValue(h->value() - charWidth_ - (r.left() - dragPoint_.x()));
    else if (dragPoint_.x() > r.right())
        h->setValue(h->value() + charWidth_ + (dragPoint_.x() - r.right()));
    // Looked up after scrolling, so the selection reaches the text now shown at the nearest edge.
    const QPoint inside(std::clamp(dragPoint_.x(), r.left(), r.right()),
                        std::clamp(dragPoint_.y(), r.top(), r.bottom()));
    moveCursor(positionAt(inside), true);
}

void PlainTextView::mouseReleaseEvent(QMouseEvent* e) {
    if (releaseEndsDragPress(e)) {
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    selectingWithMouse_ = false;
    // Left running, the timer would go on extending the selection after the button is up.
    dragScroll_.stop();
    copyToSelectionClipboard();
    e->accept();
}

void PlainTextView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    doubleClickPoint_ = e->position().toPoint();
    tripleClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
    selectWordAt(positionAt(doubleClickPoint_));
    copyToSelectionClipboard();
    e->accept();
}

// The cursor ends at column 0 of the next line; the last line has no break, so there it ends after
// the text.
void PlainTextView::selectLineAt(TextPos p) {
    // The whole line with its break, so that it can be moved or copied as a line.
    const TextPos end = p.line + 1 < lineCount() ? TextPos{p.line + 1, 0}
                                                 : TextPos{p.line, lines_.lineLength(p.line)};
    preferredX_ = -1;
    moveCursor({p.line, 0}, false);
    moveCursor(end, true);
}

void PlainTextView::selectWordAt(TextPos p) {
    const TextSlice l = lines_.lineView(p.line);
    int start = p.column;
    int end = p.column;
    // Looks at both sides of the click. In "foo bar" a click at column 3 has a space after it but
    // an o before it, so foo is selected. With no word character on either side, the one character
    // after the click is selected, or nothing at the line's end.
    const bool word =
        (start < l.size() && isWordChar(l[start])) || (start > 0 && isWordChar(l[start - 1]));
    if (word) {
        while (start > 0 && isWordChar(l[start - 1])) --start;
        while (end < l.size() && isWordChar(l[end])) ++end;
    } else if (end < l.size()) {
        ++end;
    }
    preferredX_ = -1;
    moveCursor({p.line, start}, false);
    moveCursor({p.line, end}, true);
}

std::unique_ptr<QMenu> PlainTextView::createContextMenu() {
    auto menu = std::make_unique<QMenu>();
    auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                   void (PlainTextView::*slot)()) {
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        // Text after a tab is shown in the menu's shortcut column only; no shortcut is registered
        // on the action, so the keys stay with keyPressEvent.
        QAction* a = menu->addAction(shortcut.isEmpty() ? text : text + u'\t' + shortcut);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
    };
    // An empty document still has one line, of length 0.
    const bool empty = lineCount() == 1 && lines_.lineLength(0) == 0;
    add(tr("&Undo"), QKeySequence::Undo, isUndoAvailable(), &PlainTextView::undo);
    add(tr("&Redo"), QKeySequence::Redo, isRedoAvailable(), &PlainTextView::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), &PlainTextView::cut);
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), &PlainTextView::copy);
    add(tr("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        &PlainTextView::paste);
    add(tr("Delete"), QKeySequence::UnknownKey, hasSelection(), &PlainTextView::deleteSelection);
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, !empty, &PlainTextView::selectAll);
    return menu;
}

void PlainTextView::contextMenuEvent(QContextMenuEvent* e) {
    std::unique_ptr<QMenu> menu = createContextMenu();
    // exec() returns once the menu is closed, so the menu lives until then and is freed here.
    menu->exec(e->globalPos());
}

}  // namespace velmora::textview

// PlainTextView: dragging the selection out, and text dropped in. Dropped files are left to
// the window, which opens them.
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <algorithm>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

constexpr int kDropScrollInterval = 50;  // ms

// One local file among the URLs is enough. A web link dragged with its text has no local file and
// can still be dropped as text.
bool holdsLocalFile(const QMimeData* mime) {
    if (!mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

}  // namespace

// Whether the point is on a selected character, not merely nearest to an end of the selection.
bool PlainTextView::selectionHolds(QPoint at) const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const TextPos p = positionAt(at);
    if (p < from || to < p)
        return false;
    // A place strictly between the ends counts without a look at the character's rectangle, so the
    // empty space after a line inside the selection counts too.
    if (from < p && p < to)
        return true;
    // At an end the neighbouring selected character decides. For columns 2 to 5, place 5 tests
    // character 4 and place 2 tests character 2; a point beyond the text lies outside that
    // rectangle and is refused.
    const TextPos character = p == to ? previousChar(p) : p;
    return from <= character && character < to && characterRect(character).contains(at);
}

bool PlainTextView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick) {
        // Noted before the event is passed on to its handler, and kept until the next press looks
        // at it.
        doubleClicked_ = true;
        doubleClickTime_ = static_cast<QMouseEvent*>(e)->timestamp();
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// A press soon after a double click is a triple click, which is not a drag.
bool PlainTextView::isTripleClick(const QMouseEvent* e) const {
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // With an interval of 400 ms and a double click at 1000, a press at 1300 counts and one at
    // 1400 does not.
    return doubleClicked_ && e->timestamp() - doubleClickTime_ < interval;
}

// Only notes that a drag may follow and returns true when it does. moveStartsDrag starts the drag
// once the pointer has gone far enough, and releaseEndsDragPress turns the press into a plain
// click if it has not.
bool PlainTextView::pressStartsDrag(QMouseEvent* e) {
    const bool tripleClick = isTripleClick(e);
    // Cleared by whichever press comes next, after it was read, so only the first press after a
    // double click can be the third click.
    doubleClicked_ = false;
    if (e->button() != Qt::LeftButton || (e->modifiers() & Qt::ShiftModifier) || !hasSelection() ||
        tripleClick)
        return false;
    const QPoint at = e->position().toPoint();
    if (!selectionHolds(at))
        return false;
    dragPressed_ = true;
    dragPressPoint_ = at;
    return true;
}

bool PlainTextView::moveStartsDrag(QMouseEvent* e) {
    if (!dragPressed_)
        return false;
    // The button is up though no release ended the press here, so the waiting drag is given up.
    if (!(e->buttons() & Qt::LeftButton)) {
        dragPressed_ = false;
        return false;
    }
    const QPoint moved = e->position().toPoint() - dragPressPoint_;
    // The distance is the sum of both directions: with a start distance of 10, a move by 6 and -4
    // is enough.
    if (moved.manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared first, because startTextDrag comes back only when the drag is over.
        dragPressed_ = false;
        startTextDrag();
    }
    return true;
}

bool PlainTextView::releaseEndsDragPress(QMouseEvent* e) {
    if (!dragPressed_ || e->button() != Qt::LeftButton)
        return false;
    // A click in the selection that dragged nothing puts the cursor there.
    dragPressed_ = false;
    preferredX_ = -1;
    moveCursor(positionAt(e->position().toPoint()), false);
    return true;
}

void PlainTextView::startTextDrag() {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const QString text = lines_.text(from, to);
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    // Qt deletes the drag when it is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime.release());
    // While the drag runs, dragMoveEvent and dropEvent read draggingOut_ to tell this view's own
    // drag from one that comes from elsewhere. dropEvent sets droppedHere_, since it has then
    // moved the text itself and it must not be removed again below.
    droppedHere_ = false;
    draggingOut_ = true;
    const Qt::DropAction done = dragRunner_
                                    ? dragRunner_(*drag)
                                    : drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    draggingOut_ = false;
    // Moved to another program: the text leaves, unless it changed meanwhile.
    if (done == Qt::MoveAction && !droppedHere_ && lines_.text(from, to) == text)
        removeRange(from, to, EditKind::Other);
}

void PlainTextView::setDragRunner(DragRunner run) {
    dragRunner_ = std::move(run);
}

bool PlainTextView::acceptsDrop(const QMimeData* mime) const {
    return mime && mime->hasText() && !holdsLocalFile(mime);
}

void PlainTextView::dragEnterEvent(QDragEnterEvent* e) {
    if (!acceptsDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    // An enter event is a move event in Qt, so the caret and the action are set in one place.
    dragMoveEvent(e);
}

void PlainTextView::dragMoveEvent(QDragMoveEvent* e) {
    if (!acceptsDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    followDragNearEdges(e->position().toPoint());
    const TextPos at = positionAt(e->position().toPoint());
    showDropCaret(at);
    if (draggingOut_) {
        // The view's own drag moves the text unless Ctrl is held. It is then accepted with accept,
        // because acceptProposedAction would put the proposed action back.
        e->setDropAction((e->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    } else {
        e->acceptProposedAction();
    }
}

void PlainTextView::dragLeaveEvent(QDragLeaveEvent* e) {
    hideDropCaret();
    if (dropScroll_)
        dropScroll_->stop();
    e->accept();
}

void PlainTextView::dropEvent(QDropEvent* e) {
    hideDropCaret();
    // Without this the timer would go on scrolling after the drop.
    if (dropScroll_)
        dropScroll_->stop();
    if (!acceptsDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    const TextPos at = positionAt(e->position().toPoint());
    if (draggingOut_) {
        // Set also when the drop changes nothing, so that startTextDrag leaves the text alone.
        droppedHere_ = true;
        const bool copy = e->modifiers() & Qt::ControlModifier;
        const auto [from, to] = std::minmax(anchor_, cursor_);
        // Text dropped into itself or at either of its ends stays as it is, with Ctrl too. This
        // also keeps the place outside the selection, as moveSelectionTo needs.
        if (from <= at && at <= to) {
            e->setDropAction(Qt::IgnoreAction);
        } else {
            e->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
            copy ? dropText(at, lines_.text(from, to)) : moveSelectionTo(at);
        }
        e->accept();
    } else {
        dropText(at, withLfBreaks(e->mimeData()->text()));
        e->acceptProposedAction();
    }
    setFocus(Qt::MouseFocusReason);
}

// Inserts without replacing the selection, and leaves the new text selected. Undo brings back the
// selection there was before.
void PlainTextView::dropText(TextPos at, const QString& text) {
    if (text.isEmpty())
        return;
    at = lines_.clamp(at);
    applyEdit({at, {}, text, {anchor_, cursor_}, {at, endOf(at, text)}, EditKind::Other});
}

void PlainTextView::moveSelectionTo(TextPos at) {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const QString moved = lines_.text(from, to);
    // One edit over the selection and the place it goes to, so that undo takes it back whole.
    Edit edit{{}, {}, {}, {anchor_, cursor_}, {}, EditKind::Other};
    // Moving "bc" in "abcdef" to column 5 replaces "bcde" by "debc", giving "adebcf" with columns
    // 3 to 5 selected.
    if (to < at) {
        const QString between = lines_.text(to, at);
        const TextPos start = endOf(from, between);
        edit.at = from;
        edit.removed = lines_.text(from, at);
        edit.inserted = between + moved;
        edit.after = {start, endOf(start, moved)};
    } else {
        // Moving "bc" to column 0 instead replaces "abc" by "bca" and selects columns 0 to 2.
        edit.at = at;
        edit.removed = lines_.text(at, to);
        edit.inserted = moved + lines_.text(at, from);
        edit.after = {at, endOf(at, moved)};
    }
    applyEdit(std::move(edit));
}

// Near an edge the text scrolls on while the pointer rests there, to bring far places in.
void PlainTextView::followDragNearEdges(QPoint at) {
    // Kept for dropScrollStep, which runs from a timer and has no event to take the point from.
    dropPoint_ = at;
    const QRect inner =
        viewport()->rect().adjusted(charWidth_, lineHeight_, -charWidth_, -lineHeight_);
    if (inner.contains(at)) {
        if (dropScroll_)
            dropScroll_->stop();
        return;
    }
    if (!dropScroll_) {
        dropScroll_ = std::make_unique<QTimer>();
        connect(dropScroll_.get(), &QTimer::timeout, this, &PlainTextView::dropScrollStep);
    }
    // Starting a running timer would begin its interval anew, and a pointer that keeps moving
    // could hold the scrolling up.
    if (!dropScroll_->isActive())
        dropScroll_->start(kDropScrollInterval);
}

void PlainTextView::dropScrollStep() {
    const QRect r = viewport()->rect();
    QScrollBar* v = verticalScrollBar();
    if (dropPoint_.y() < r.top() + lineHeight_)
        v->setValue(v->value() - 1);
    else if (dropPoint_.y() > r.bottom() - lineHeight_)
        v->setValue(v->value() + 1);
    QScrollBar* h = horizontalScrollBar();
    if (dropPoint_.x() < r.left() + charWidth_)
        h->setValue(h->value() - charWidth_);
    else if (dropPoint_.x() > r.right() - charWidth_)
        h->setValue(h->value() + charWidth_);
    // The text has moved under a resting pointer, so the caret's place is worked out again.
    showDropCaret(positionAt(dropPoint_));
}

void PlainTextView::showDropCaret(TextPos at) {
    if (!dropCaret_) {
        // A widget over the viewport, passed through by the mouse. dropCaret_ deletes it before
        // the base class deletes the viewport, so having a parent as well does not delete it
        // twice.
        dropCaret_ = std::make_unique<QWidget>(viewport());
        dropCaret_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dropCaret_->setAutoFillBackground(true);
        dropCaret_->setBackgroundRole(QPalette::Text);
    }
    const QRect r = characterRect(lines_.clamp(at));
    dropCaret_->setGeometry(r.x(), r.y(), 2, r.height());
    dropCaret_->show();
}

void PlainTextView::hideDropCaret() {
    if (dropCaret_)
        dropCaret_->hide();
}

}  // namespace velmora::textview

/*
 * Changes the text, the selection and the scroll position of the view and keeps them in step. An
 * edit by typing, pasting or dropping becomes an Edit, which applyEdit puts into the lines through
 * replaceAt, records in the history and follows with afterTextChange. Undo and redo send the
 * recorded texts through the same replaceAt. A new whole text ends in showFromStart instead.
 * Cursor and anchor are positions in the lines as they stand, so the lines change first and the
 * selection is set after.
 */
#include "textview/view/plain_text_view.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>

#include "textview/accessibility/plain_text_accessible.h"
#include "textview/view/find_bar.h"

namespace velmora::textview {

PlainTextView::PlainTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    installPlainTextAccessibility(*this);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setAcceptDrops(true);
    // The scroll ranges are worked out from the line height and the character width, so the font
    // is measured first.
    measureFont();
    updateScrollBars();
    makeFindBar();
}

void PlainTextView::makeFindBar() {
    findBar_ = new FindBar(this);
    // The scroll range depends on the viewport's height, so it is worked out after the bar is
    // placed, and only then can the cursor be brought back into view.
    connect(findBar_, &FindBar::shownOrHidden, this, [this] {
        placeFindBar();
        updateScrollBars();
        ensureCursorVisible();
    });
}

PlainTextView::~PlainTextView() {
    // The bar goes after the view's members; what it says then is not heard.
    disconnect(findBar_, nullptr, this, nullptr);
}

void PlainTextView::setPlainText(const QString& text) {
    // Taken while lines_ still holds the old text, because notifyTextReset needs it after the
    // change.
    const QString before = accessibleTextBeforeReset(*this);
    lines_.setText(text);
    notifyTextReset(*this, before);
    resetText();
}

void PlainTextView::setText(std::string_view utf8) {
    const QString before = accessibleTextBeforeReset(*this);
    lines_.setUtf8(utf8);
    notifyTextReset(*this, before);
    resetText();
}

// Cuts the change down to the stretch between the common start and the common end. From "abcXdef"
// to "abcYZdef" both prefix and suffix are 3, so the old text gives up 3 to 4, "X", and the new
// one brings 3 to 5, "YZ".
void PlainTextView::adoptText(TextLines lines) {
    if (lines_.characterCount() == 0) {
        const QString before = accessibleTextBeforeReset(*this);
        lines_ = std::move(lines);
        notifyTextReset(*this, before);
        resetText();
        return;
    }
    const TextLines::Difference d = TextLines::differenceOf(lines_, lines);
    const TextPos from = lines_.positionAt(d.prefix);
    const TextPos oldTo = lines_.positionAt(lines_.characterCount() - d.suffix);
    // Asked of the new lines: the same character count can fall on another line there than in the
    // old ones.
    const TextPos newTo = lines.positionAt(lines.characterCount() - d.suffix);
    // The selection after the edit is left at its default, the start of the text, so redo puts the
    // cursor where showFromStart puts it now.
    Edit edit{from, lines_.text(from, oldTo), lines.text(from, newTo), {anchor_, cursor_},
              {},   EditKind::Other};
    lines_ = std::move(lines);
    if (!edit.removed.isEmpty() || !edit.inserted.isEmpty()) {
        forgetPieceGridsFrom(from.line);
        // Keeps this step from merging with typing recorded just before it.
        history_.breakMerging();
        notifyTextReplaced(*this, from, edit.removed, edit.inserted);
        history_.record(std::move(edit));
    }
    // The kept layouts tell by their text whether they still show their line.
    showFromStart();
    emit selectionChanged();
}

void PlainTextView::resetText() {
    // Recorded edits hold positions and pieces of the old text and could not be applied to the new
    // one.
    history_.clear();
    layouts_.clear();
    pieceGrids_.clear();
    showFromStart();
}

void PlainTextView::showFromStart() {
    // Reset before the signals below go out, so that a slot which asks for the cursor gets a place
    // that exists in the new text.
    cursor_ = anchor_ = {};
    preferredX_ = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit textChanged();
    emit cursorPositionChanged();
}

QString PlainTextView::toPlainText() const {
    return lines_.toPlainText();
}

std::string PlainTextView::toUtf8() const {
    return lines_.toUtf8();
}

QString PlainTextView::selectedText() const {
    return lines_.text(anchor_, cursor_);
}

void PlainTextView::setCursorPosition(int line, int column, bool keepAnchor) {
    // moveCursor leaves preferredX_ alone, so it is cleared here; otherwise Up and Down would go
    // on aiming at the place kept from before this jump.
    preferredX_ = -1;
    moveCursor({line, column}, keepAnchor);
}

void PlainTextView::select(TextPos anchor, TextPos cursor) {
    preferredX_ = -1;
    history_.breakMerging();
    setSelection({anchor, cursor});
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
}

void PlainTextView::moveCursor(TextPos to, bool keepAnchor) {
    // Typing after the cursor has moved starts a new step of the history.
    history_.breakMerging();
    // Read before the cursor moves, because dropping a selection has to be told as well as making
    // one. A move from one bare caret to another sends no selectionChanged.
    const bool hadSelection = hasSelection();
    cursor_ = lines_.clamp(to);
    if (!keepAnchor)
        anchor_ = cursor_;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    emit cursorPositionChanged();
    if (hadSelection || hasSelection())
        emit selectionChanged();
}

// Clamps both ends to the lines as they are now, so the text must already have its new form. Both
// signals go out on each call, also when the selection stays the same.
void PlainTextView::setSelection(Selection s) {
    anchor_ = lines_.clamp(s.anchor);
    cursor_ = lines_.clamp(s.cursor);
    emit cursorPositionChanged();
    emit selectionChanged();
}

void PlainTextView::selectAll() {
    anchor_ = {};
    moveCursor(lines_.end(), true);
    copyToSelectionClipboard();
}

void PlainTextView::insertPlainText(const QString& text) {
    replaceSelection(withLfBreaks(text), EditKind::Other);
}

void PlainTextView::replaceRanges(const std::vector<Replacement>& ranges) {
    // All edits of the step share this selection. Undo ends with the edit recorded first, when the
    // old text is whole again, and so restores it exactly.
    const Selection before{anchor_, cursor_};
    bool joined = false;
    // From the last, so that each range is still where it was given.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        const TextPos from = lines_.clamp(r->from), to = lines_.clamp(r->to);
        // With ranges A, B and C the edits are recorded as C, B, A, and only C has joined false.
        // Undo takes back A and B, whose withPrevious is set, and stops after C.
        Edit edit{from, lines_.text(from, to), r->text, before, {}, EditKind::Other, joined};
        if (edit.removed.isEmpty() && edit.inserted.isEmpty())
            continue;
        const TextPos end = endOf(from, edit.inserted);
        edit.after = {end, end};
        replaceAt(edit.at, edit.removed, edit.inserted, edit.after);
        history_.record(std::move(edit));
        joined = true;
    }
    if (joined)
        afterTextChange();
}

void PlainTextView::replaceSelection(const QString& text, EditKind kind) {
    // minmax returns references, so from and to are anchor_ and cursor_ themselves and must be
    // read before applyEdit moves them.
    const auto [from, to] = std::minmax(anchor_, cursor_);
    Edit edit{from, lines_.text(from, to), text, {anchor_, cursor_}, {}, kind};
    const TextPos end = endOf(from, text);
    edit.after = {end, end};
    // Nothing selected and nothing to insert leaves no empty step in the history and sends no
    // textChanged.
    if (edit.removed.isEmpty() && edit.inserted.isEmpty())
        return;
    applyEdit(std::move(edit));
}

void PlainTextView::removeRange(TextPos from, TextPos to, EditKind kind) {
    if (from == to)
        return;
    if (to < from)
        std::swap(from, to);
    applyEdit({from, lines_.text(from, to), {}, {anchor_, cursor_}, {from, from}, kind});
}

void PlainTextView::applyEdit(Edit edit) {
    // replaceAt reads the edit's texts through views, so the edit can be moved into the history
    // only afterwards. The signal comes last, when isUndoAvailable already counts this edit.
    replaceAt(edit.at, edit.removed, edit.inserted, edit.after);
    history_.record(std::move(edit));
    afterTextChange();
}

void PlainTextView::replaceAt(TextPos at, QStringView old, QStringView text, Selection after) {
    // The grids are kept by line number, and a line break that comes or goes renumbers the lines
    // below, so theirs are dropped too.
    forgetPieceGridsFrom(at.line);
    lines_.remove(at, endOf(at, old));
    lines_.insert(at, text);
    notifyTextReplaced(*this, at, old, text);
    setSelection(after);
}

// Runs once for a whole step, however many edits it holds, so textChanged is sent once.
void PlainTextView::afterTextChange() {
    preferredX_ = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    emit textChanged();
}

void PlainTextView::undo() {
    const Edit* e = history_.undo();
    if (!e)
        return;
    // The texts change places: what the edit inserted is taken out and what it removed is put
    // back.
    replaceAt(e->at, e->inserted, e->removed, e->before);
    while (e->withPrevious && (e = history_.undo()))
        replaceAt(e->at, e->inserted, e->removed, e->before);
    afterTextChange();
}

void PlainTextView::redo() {
    const Edit* e = history_.redo();
    if (!e)
        return;
    replaceAt(e->at, e->removed, e->inserted, e->after);
    // An edit tells only whether it belongs to the one before it; going forwards, the history is
    // asked about the one that follows.
    while (history_.redoContinues() && (e = history_.redo()))
        replaceAt(e->at, e->removed, e->inserted, e->after);
    afterTextChange();
}

void PlainTextView::cut() {
    if (!hasSelection())
        return;
    copy();
    deleteSelection();
}

void PlainTextView::copy() {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void PlainTextView::paste() {
    insertFromMouse(QGuiApplication::clipboard()->text());
}

void PlainTextView::insertFromMouse(const QString& text) {
    // Empty text is passed over, so pasting from a clipboard without text keeps the selection
    // instead of deleting it.
    if (!text.isEmpty())
        replaceSelection(withLfBreaks(text), EditKind::Other);
}

void PlainTextView::deleteSelection() {
    if (hasSelection())
        replaceSelection({}, EditKind::Other);
}

void PlainTextView::copyToSelectionClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && hasSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void PlainTextView::setHighlighter(Scanner scan) {
    scan_ = scan;
    pieceGrids_.clear();
    // The kept layouts are not cleared but become outdated, as they carry the generation they were
    // built in.
    ++generation_;
    viewport()->update();
}

void PlainTextView::measureFont() {
    const QFontMetrics metrics(font());
    // Kept at 1 or more because visibleLineCount divides by it.
    lineHeight_ = std::max(1, metrics.lineSpacing());
    charWidth_ = std::max(1, metrics.horizontalAdvance(u' '));
    advance_ = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(u' '));
    fixedPitch_ = QFontInfo(font()).fixedPitch();
    bmpAdvances_.clear();
    otherAdvances_.clear();
    pieceGrids_.clear();
    ++generation_;
    layouts_.clear();
}

int PlainTextView::visibleLineCount() const {
    // A line only partly in view is not counted: with a height of 613 and lines of 20, 609 / 20
    // gives 30.
    return std::max(1, (viewport()->height() - 2 * kMarginY) / lineHeight_);
}

int PlainTextView::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

void PlainTextView::updateScrollBars() {
    const int visible = visibleLineCount();
    QScrollBar* v = verticalScrollBar();
    // The value is the first line shown: 100 lines with 30 visible give 0 to 70, where the last
    // line stands at the bottom.
    v->setRange(0, std::max(0, lineCount() - visible));
    v->setPageStep(visible);
    v->setSingleStep(1);
    // Room for the caret after the widest line.
    const qint64 width = widestPixels() + 2 * qint64{kMarginX} + charWidth_;
    const qint64 range = std::max<qint64>(0, width - viewport()->width());
    // Read in pixels under the old scale and set again under the new one, since a bar value means
    // another place once hScale_ changes.
    const qint64 x = scrollX();
    // Rounded up so that the scaled range fits: 3,000,000,000 pixels give a scale of 3 and a bar
    // range of 1,000,000,000.
    hScale_ = range > kMaxScrollRange ? (range + kMaxScrollRange - 1) / kMaxScrollRange : 1;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, int(range / hScale_));
    h->setPageStep(std::max(1, int(viewport()->width() / hScale_)));
    h->setSingleStep(std::max(1, int(charWidth_ / hScale_)));
    setScrollX(x);
}

void PlainTextView::ensureCursorVisible() {
    QScrollBar* v = verticalScrollBar();
    const int visible = visibleLineCount();
    const qreal x = xOf(cursor_);
    updateScrollBars();
    if (cursor_.line < v->value())
        v->setValue(cursor_.line);
    else if (cursor_.line >= v->value() + visible)
        v->setValue(cursor_.line - visible + 1);
    // What is left for text once both margins and the caret's room are taken off. With 400 pixels
    // and characters of 8 it is 384, so a cursor at 1000 scrolls to 616.
    const qint64 room = viewport()->width() - 2 * kMarginX - charWidth_;
    if (x < qreal(scrollX()))
        setScrollX(qint64(x));
    else if (x > qreal(scrollX() + room))
        setScrollX(qint64(x) - room);
}

void PlainTextView::restartBlink() {
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers one showing and one hiding, so the timer runs at half of it. Zero or
    // less means that the caret does not blink.
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
}

void PlainTextView::timerEvent(QTimerEvent* e) {
    if (e->timerId() == blink_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (e->timerId() == dragScroll_.timerId()) {
        dragScrollStep();
    } else if (e->timerId() == tripleClick_.timerId()) {
        // A QBasicTimer goes on firing, so it is stopped at its first tick.
        tripleClick_.stop();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void PlainTextView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void PlainTextView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blink_.stop();
    caretOn_ = false;
    viewport()->update();
}

void PlainTextView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
        case QEvent::FontChange:
            measureFont();
            updateScrollBars();
            viewport()->update();
            break;
        case QEvent::PaletteChange:
            // A palette changes colours but no widths, so the piece grids stay and only the
            // formats and layouts are renewed.
            formats_.reset();
            ++generation_;
            viewport()->update();
            break;
        case QEvent::ActivationChange:
            viewport()->update();
            break;
        default:
            break;
    }
}

void PlainTextView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    placeFindBar();
    updateScrollBars();
}

void PlainTextView::scrollContentsBy(int, int) {
    // The bars count lines and steps, not always pixels, so the distances passed in are not used
    // and the whole viewport is repainted.
    viewport()->update();
}

}  // namespace velmora::textview

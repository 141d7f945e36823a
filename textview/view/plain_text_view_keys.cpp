// PlainTextView: the keyboard. Standard keys are matched through QKeySequence so that each
// platform's bindings work; Tab is left to Qt, which moves the focus on.
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <iterator>

#include "textview/view/find_bar.h"
#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

using SK = QKeySequence::StandardKey;

// Turns key events into cursor moves, edits, searches and typed text. event() sees a key first: it
// claims the view's own keys from window shortcuts and handles a Tab that types. keyPressEvent
// then offers the key to handleMove, handleEdit and handleFind, and types its text if none of them
// takes it. Moves are looked up in a table and worked out as a target position before the cursor
// is moved; vertical ones share preferredX_, the x a run of them aims for.
enum class Move {
    NextChar,
    PrevChar,
    NextWord,
    PrevWord,
    LineStart,
    LineEnd,
    DocStart,
    DocEnd,
    NextLine,
    PrevLine,
    NextPage,
    PrevPage
};

struct MoveKey {
    SK key;
    Move move;
    bool select;
};

// The first row that matches wins. Line and block keys share the same moves, as a line is laid out
// as a single row here. A row added with a new Move also needs a case in handleMove, and one in
// isVertical if it goes up or down.
constexpr MoveKey kMoveKeys[] = {
    {SK::MoveToNextChar, Move::NextChar, false},
    {SK::MoveToPreviousChar, Move::PrevChar, false},
    {SK::MoveToNextWord, Move::NextWord, false},
    {SK::MoveToPreviousWord, Move::PrevWord, false},
    {SK::MoveToStartOfLine, Move::LineStart, false},
    {SK::MoveToEndOfLine, Move::LineEnd, false},
    {SK::MoveToStartOfBlock, Move::LineStart, false},
    {SK::MoveToEndOfBlock, Move::LineEnd, false},
    {SK::MoveToStartOfDocument, Move::DocStart, false},
    {SK::MoveToEndOfDocument, Move::DocEnd, false},
    {SK::MoveToNextLine, Move::NextLine, false},
    {SK::MoveToPreviousLine, Move::PrevLine, false},
    {SK::MoveToNextPage, Move::NextPage, false},
    {SK::MoveToPreviousPage, Move::PrevPage, false},
    {SK::SelectNextChar, Move::NextChar, true},
    {SK::SelectPreviousChar, Move::PrevChar, true},
    {SK::SelectNextWord, Move::NextWord, true},
    {SK::SelectPreviousWord, Move::PrevWord, true},
    {SK::SelectStartOfLine, Move::LineStart, true},
    {SK::SelectEndOfLine, Move::LineEnd, true},
    {SK::SelectStartOfBlock, Move::LineStart, true},
    {SK::SelectEndOfBlock, Move::LineEnd, true},
    {SK::SelectStartOfDocument, Move::DocStart, true},
    {SK::SelectEndOfDocument, Move::DocEnd, true},
    {SK::SelectNextLine, Move::NextLine, true},
    {SK::SelectPreviousLine, Move::PrevLine, true},
    {SK::SelectNextPage, Move::NextPage, true},
    {SK::SelectPreviousPage, Move::PrevPage, true},
};

// Keep this in step with handleEdit: a key handled there but absent here is not claimed in
// event(), so a window shortcut on the same key would take it. Backspace is tested by its key code
// instead.
constexpr SK kEditKeys[] = {SK::SelectAll,
                            SK::Undo,
                            SK::Redo,
                            SK::Cut,
                            SK::Copy,
                            SK::Paste,
                            SK::Delete,
                            SK::DeleteStartOfWord,
                            SK::DeleteEndOfWord,
                            SK::InsertParagraphSeparator,
                            SK::InsertLineSeparator};

bool isMoveOrEditKey(QKeyEvent* e) {
    return e->key() == Qt::Key_Backspace ||
           std::any_of(std::begin(kMoveKeys), std::end(kMoveKeys),
                       [e](const MoveKey& m) { return e->matches(m.key); }) ||
           std::any_of(std::begin(kEditKeys), std::end(kEditKeys),
                       [e](SK k) { return e->matches(k); });
}

// These moves keep preferredX_; handleMove resets it after the others.
bool isVertical(Move m) {
    return m == Move::NextLine || m == Move::PrevLine || m == Move::NextPage || m == Move::PrevPage;
}

}  // namespace

bool PlainTextView::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // The view's own keys are not taken from it by shortcuts of the window.
        auto* k = static_cast<QKeyEvent*>(e);
        if (isTyping(k) || isMoveOrEditKey(k) || FindBar::isFindKey(k) ||
            (k->key() == Qt::Key_Escape && findBar()->isVisible())) {
            // Accepting a ShortcutOverride makes Qt send the key on as an ordinary KeyPress
            // instead of triggering a shortcut.
            e->accept();
            return true;
        }
    }
    // Tab has to be caught here, because the base class's event() uses it to change the focus
    // before keyPressEvent would see it. Tab with Shift, Ctrl or another modifier still goes to
    // Qt; only the keypad flag is let through.
    if (e->type() == QEvent::KeyPress && !tabChangesFocus_) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & ~Qt::KeypadModifier)) {
            replaceSelection(QStringLiteral("\t"), EditKind::Typing);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool PlainTextView::isTyping(const QKeyEvent* e) const {
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const auto mods = e->modifiers();
    // Ctrl with Alt is AltGr on some keyboards, which types.
    if ((mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier))
        return false;
    // Enter, Escape and Backspace can carry control characters as their text; these must not be
    // inserted as typing.
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

void PlainTextView::keyPressEvent(QKeyEvent* e) {
    // Commands go before typing, and the first handler to return true ends the chain. Each tests
    // the key before it acts, so a refused key has changed nothing.
    if (handleMove(e) || handleEdit(e) || handleFind(e)) {
        e->accept();
        return;
    }
    if (isTyping(e)) {
        replaceSelection(e->text(), EditKind::Typing);
        e->accept();
        return;
    }
    e->ignore();
}

// Finds the key's row, works out the target from the current cursor, then moves there with or
// without extending the selection. Returns false only when no row matches; a move that cannot go
// further, such as left at the document's start, still uses up the key.
bool PlainTextView::handleMove(QKeyEvent* e) {
    auto found = std::find_if(std::begin(kMoveKeys), std::end(kMoveKeys),
                              [e](const MoveKey& m) { return e->matches(m.key); });
    if (found == std::end(kMoveKeys))
        return false;
    // std::minmax gives references to anchor_ and cursor_ themselves, so from and to must be read
    // before moveCursor changes those members; target is a copy.
    const auto [from, to] = std::minmax(anchor_, cursor_);
    // A plain left or right drops a selection at its near end without stepping: with columns 3 to
    // 8 selected, left goes to 3 and right to 8. Other moves start from the cursor.
    const bool collapse = hasSelection() && !found->select;
    TextPos target = cursor_;
    switch (found->move) {
        case Move::NextChar:
            target = collapse ? to : nextChar(cursor_);
            break;
        case Move::PrevChar:
            target = collapse ? from : previousChar(cursor_);
            break;
        case Move::NextWord:
            target = nextWord(cursor_);
            break;
        case Move::PrevWord:
            target = previousWord(cursor_);
            break;
        case Move::LineStart:
            target = {cursor_.line, 0};
            break;
        case Move::LineEnd:
            target = {cursor_.line, lines_.lineLength(cursor_.line)};
            break;
        case Move::DocStart:
            target = {};
            break;
        case Move::DocEnd:
            target = lines_.end();
            break;
        case Move::NextLine:
            target = lineMove(1);
            break;
        case Move::PrevLine:
            target = lineMove(-1);
            break;
        case Move::NextPage:
        case Move::PrevPage: {
            const int page =
                found->move == Move::NextPage ? visibleLineCount() : -visibleLineCount();
            target = lineMove(page);
            // The view scrolls by as many lines as the cursor moves, so the cursor keeps its row
            // on screen unless an end of the document is reached.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
            break;
        }
    }
    // A sideways move ends the run, so the next vertical move measures its x afresh.
    if (!isVertical(found->move))
        preferredX_ = -1;
    moveCursor(target, found->select);
    if (found->select)
        copyToSelectionClipboard();
    return true;
}

// Runs the first command the key matches and returns true even if there was nothing to do, such as
// Delete at the document's end, where nextChar returns the cursor and the range is empty. The
// delete keys remove just the selection when there is one.
bool PlainTextView::handleEdit(QKeyEvent* e) {
    if (e->matches(SK::SelectAll))
        selectAll();
    else if (e->matches(SK::Undo))
        undo();
    else if (e->matches(SK::Redo))
        redo();
    else if (e->matches(SK::Cut))
        cut();
    else if (e->matches(SK::Copy))
        copy();
    else if (e->matches(SK::Paste))
        paste();
    else if (e->matches(SK::DeleteStartOfWord))
        hasSelection() ? deleteSelection()
                       : removeRange(previousWord(cursor_), cursor_, EditKind::Other);
    else if (e->matches(SK::DeleteEndOfWord))
        hasSelection() ? deleteSelection()
                       : removeRange(cursor_, nextWord(cursor_), EditKind::Other);
    else if (e->matches(SK::Delete))
        hasSelection() ? deleteSelection()
                       : removeRange(cursor_, nextChar(cursor_), EditKind::Delete);
    else if (e->key() == Qt::Key_Backspace &&
             !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        hasSelection() ? deleteSelection() : removeBackward();
    else if (e->matches(SK::InsertParagraphSeparator) || e->matches(SK::InsertLineSeparator))
        replaceSelection(QStringLiteral("\n"), EditKind::Other);
    else
        return false;
    return true;
}

// At column 0 the range runs from the end of the line above to the cursor, so removing it joins
// the two lines. At the document's start nothing happens.
void PlainTextView::removeBackward() {
    // One character, not the whole cluster: a mark typed last is taken back alone.
    TextPos from = cursor_;
    if (from.column == 0) {
        if (from.line == 0)
            return;
        from = {from.line - 1, lines_.lineLength(from.line - 1)};
    } else {
        const TextSlice l = lines_.lineView(from.line);
        from.column -= 1;
        // Columns count UTF-16 units, so a surrogate pair must go as a whole. With a pair at
        // columns 0 and 1 and the cursor at 2, from steps to 1, finds the low half and goes on to
        // 0.
        if (from.column > 0 && l[from.column].isLowSurrogate() &&
            l[from.column - 1].isHighSurrogate())
            from.column -= 1;
    }
    removeRange(from, cursor_, EditKind::Backspace);
}

// The line break counts as one step: from a line's end this goes to column 0 of the next line. At
// the document's end it returns p unchanged, which callers see as no move.
TextPos PlainTextView::nextChar(TextPos p) const {
    if (p.column >= lines_.lineLength(p.line))
        return p.line + 1 < lineCount() ? TextPos{p.line + 1, 0} : p;
    return {p.line, cursorStep(p, true, QTextLayout::SkipCharacters)};
}

TextPos PlainTextView::previousChar(TextPos p) const {
    if (p.column == 0)
        return p.line > 0 ? TextPos{p.line - 1, lines_.lineLength(p.line - 1)} : p;
    return {p.line, cursorStep(p, false, QTextLayout::SkipCharacters)};
}

// At a line's end only the break is crossed; the first word of the next line takes another step.
TextPos PlainTextView::nextWord(TextPos p) const {
    if (p.column >= lines_.lineLength(p.line))
        return nextChar(p);
    return {p.line, cursorStep(p, true, QTextLayout::SkipWords)};
}

TextPos PlainTextView::previousWord(TextPos p) const {
    if (p.column == 0)
        return previousChar(p);
    return {p.line, cursorStep(p, false, QTextLayout::SkipWords)};
}

TextPos PlainTextView::lineMove(int lines) {
    const int target = cursor_.line + lines;
    if (target < 0)
        return {};
    if (target >= lineCount())
        return lines_.end();
    // Measured once at the start of a run, below 0 meaning not set. Starting at x 300, a short
    // line in between puts the cursor at its end, but the next long line brings it back to 300.
    if (preferredX_ < 0)
        preferredX_ = xOf(cursor_);
    return positionAtX(target, preferredX_);
}

}  // namespace velmora::textview

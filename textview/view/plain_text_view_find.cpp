// PlainTextView: finding text, with the bar it owns under its text.
#include <QKeyEvent>
#include <QLineEdit>

#include "textview/view/find_bar.h"
#include "textview/view/plain_text_view.h"

namespace velmora::textview {

// Searches the view's lines and shows a hit by selecting it, so the next search starts from the
// last match. Keys arrive in handleFind, which opens, steps or dismisses the bar; placeFindBar
// makes room for the bar below the viewport.
void PlainTextView::openFindBar() {
    // A selection within one line is what one most likely looks for.
    const QString needle = anchor_.line == cursor_.line ? selectedText() : QString();
    findBar_->open(needle);
}

FindOutcome PlainTextView::findText(const QString& needle, FindDirection direction,
                                    Qt::CaseSensitivity cs, bool fromSelectionStart) {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    // With columns 4 to 7 selected, forward starts at 7 and backward at 4, so the current match is
    // passed over; fromSelectionStart lets a forward search match at 4 again.
    const TextPos start = direction == FindDirection::Backward || fromSelectionStart ? from : to;
    const std::optional<FoundText> found = lines_.find(needle, start, direction, cs);
    if (!found)
        return FindOutcome::NotFound;
    preferredX_ = -1;
    // The first call sets the anchor and the second extends to the match's end, where the cursor
    // stays.
    moveCursor(found->from, false);
    moveCursor(found->to, true);
    return found->wrapped ? FindOutcome::Wrapped : FindOutcome::Found;
}

bool PlainTextView::handleFind(QKeyEvent* e) {
    if (e->matches(QKeySequence::Find)) {
        openFindBar();
    } else if (e->matches(QKeySequence::FindNext) || e->matches(QKeySequence::FindPrevious)) {
        if (findBar_->needleBox()->text().isEmpty())
            openFindBar();
        else
            findBar_->find(e->matches(QKeySequence::FindNext) ? FindDirection::Forward
                                                              : FindDirection::Backward);
    } else if (e->key() == Qt::Key_Escape && !e->modifiers() && findBar_->isVisible()) {
        findBar_->dismiss();
    } else {
        return false;
    }
    return true;
}

void PlainTextView::placeFindBar() {
    const int height = findBar_->isVisible() ? findBar_->sizeHint().height() : 0;
    setViewportMargins(0, 0, 0, height);
    if (!height)
        return;
    // Read only after the margins are set, since they resize the viewport. QRect::bottom() is the
    // last row inside, hence the + 1.
    const QRect v = viewport()->geometry();
    findBar_->setGeometry(v.left(), v.bottom() + 1, v.width(), height);
}

}  // namespace velmora::textview

// PlainTextView: input methods, which compose text before it is typed.
#include <QInputMethodEvent>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

// Applies what an input method sends and answers its questions about the text around the cursor.
// Replacement and commit change the document first; the text still being composed is then only
// stored in preedit_ and preeditCursor_, for painting. Queries describe the cursor's line alone,
// with positions given as columns in it.
void PlainTextView::inputMethodEvent(QInputMethodEvent* e) {
    if (e->replacementLength() > 0) {
        const int start = cursor_.column + e->replacementStart();
        // With the cursor at column 10, a start of -3 and length 3 select columns 7 to 10, which
        // the commit then replaces.
        anchor_ = lines_.clamp({cursor_.line, start});
        cursor_ = lines_.clamp({cursor_.line, start + e->replacementLength()});
    }
    if (!e->commitString().isEmpty())
        replaceSelection(withLfBreaks(e->commitString()), EditKind::Typing);
    else if (e->replacementLength() > 0)
        deleteSelection();
    preedit_ = e->preeditString();
    // The caret goes after the composed text unless a Cursor attribute places it.
    preeditCursor_ = int(preedit_.size());
    for (const QInputMethodEvent::Attribute& a : e->attributes())
        if (a.type == QInputMethodEvent::Cursor)
            preeditCursor_ = a.start;
    viewport()->update();
    e->accept();
}

QVariant PlainTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return cursorRect().translated(viewport()->pos());
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return cursor_.column;
        case Qt::ImSurroundingText:
            return line(cursor_.line);
        case Qt::ImCurrentSelection:
            return anchor_.line == cursor_.line ? selectedText() : QString();
        case Qt::ImAnchorPosition:
            // An anchor on another line has no column here, so the cursor's column is given,
            // meaning no selection.
            return anchor_.line == cursor_.line ? anchor_.column : cursor_.column;
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace velmora::textview

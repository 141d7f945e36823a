/*
 * Answers assistive tools' questions about a view's text and carries their edits and cursor moves
 * into it, turning offsets into lines and columns and back. Installing registers a factory with
 * Qt, which makes the view's PlainTextAccessible when asked for one. That object keeps no copy of
 * the text: each call reads the view's lines as they are then. Queries for a unit of text pass
 * through answer, which checks the offset, has a Units find the range and reads its text.
 */
#include "textview/accessibility/plain_text_accessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <algorithm>

#include "textview/accessibility/plain_text_offsets.h"
#include "textview/accessibility/text_boundaries.h"
#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

using Range = OffsetRange;

// Each query answers from the line holding the offset: a unit never spans a line break, and a
// line break is a character of its own.
class Units {
  public:
    // The count is taken once, so an instance serves one query and must not be kept across a
    // change of the text.
    explicit Units(const TextLines& lines) : lines_(lines), count_(lines.characterCount()) {}

    bool holds(qsizetype offset) const { return offset >= 0 && offset <= count_; }

    // The offset must be one that holds accepts. In "ab\ncd", offset 4 is column 1 of the second
    // line, so lineStart is 3 and a line query gives {3, 5}.
    Range at(qsizetype offset, QAccessible::TextBoundaryType type) const {
        if (type == QAccessible::NoBoundary)
            return {0, count_};
        const TextPos p = lines_.positionAt(offset);
        const qsizetype lineStart = offset - p.column;
        const auto& line = lines_.line(p.line);
        const QStringView text(line);
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
            return {lineStart, lineStart + text.size()};
        const ColumnSpan span = unitAt(text, p.column, unitOf(type));
        // No character of the line starts at its end, so unitAt gives an empty span there; the
        // break is the answer, {2, 3} for offset 2 of "ab\ncd". The end of the text has no break
        // and stays empty.
        if (span.start == span.end && type == QAccessible::CharBoundary && offset < count_)
            return {offset, offset + 1};
        return {lineStart + span.start, lineStart + span.end};
    }

    Range before(qsizetype offset, QAccessible::TextBoundaryType type) const {
        const Range current = at(offset, type);
        if (current.start == 0)
            return {0, 0};
        // One back is in the unit before, or on the break after the line before, which finds
        // that line's last unit.
        return at(current.start - 1, type);
    }

    Range after(qsizetype offset, QAccessible::TextBoundaryType type) const {
        const Range current = at(offset, type);
        if (current.end >= count_)
            return {count_, count_};
        // A line break is a character, and no part of a word, sentence or line.
        const qsizetype next = current.end;
        // From offset 0 of "ab\ncd" a line query goes from {0, 2} to at(3), which is {3, 5}; at(2)
        // would find the first line again. next + 1 is still in range, as next is below count_.
        if (type != QAccessible::CharBoundary && isLineEnd(next))
            return at(next + 1, type);
        return at(next, type);
    }

  private:
    bool isLineEnd(qsizetype offset) const {
        const TextPos p = lines_.positionAt(offset);
        return p.column == QStringView(lines_.line(p.line)).size();
    }

    // Line, paragraph and no boundary are answered before this is called, which leaves characters
    // to the default.
    static TextUnit unitOf(QAccessible::TextBoundaryType type) {
        switch (type) {
            case QAccessible::WordBoundary:
                return TextUnit::Word;
            case QAccessible::SentenceBoundary:
                return TextUnit::Sentence;
            default:
                return TextUnit::Character;
        }
    }

    const TextLines& lines_;
    qsizetype count_;
};

class PlainTextAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
  public:
    explicit PlainTextAccessible(PlainTextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Each base has its own address within the object, so the casts must come before the pointer
    // turns into void*; Qt casts it straight back to the interface it asked for.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return accessibleTextStart(*view());
        return QAccessibleWidget::text(t);
    }

    // The text interface. The view holds one selection at most.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !view()->hasSelection())
            return;
        const Range r = selectionOf(*view());
        *start = int(r.start);
        *end = int(r.end);
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Sets the cursor where it already is, relying on the view to drop the selection as it
        // does so.
        if (index == 0 && view()->hasSelection())
            setCursorPosition(cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            view()->select(positionOf(start), positionOf(end));
    }
    int cursorPosition() const override { return offset(cursorOf(*view())); }
    void setCursorPosition(int position) override {
        const TextPos p = positionOf(position);
        view()->setCursorPosition(p.line, p.column);
    }
    QString text(int start, int end) const override {
        return lines().text(positionOf(start), positionOf(end));
    }
    int characterCount() const override { return int(lines().characterCount()); }
    QRect characterRect(int off) const override {
        const QRect r = view()->characterRect(positionOf(off));
        // The view measures within its viewport, while tools count in screen coordinates;
        // offsetAtPoint maps the other way.
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return offset(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    // Scrolls only: the cursor and the selection stay.
    void scrollToSubstring(int start, int) override {
        PlainTextView* v = view();
        const TextPos p = positionOf(start);
        const int first = v->firstVisibleLine();
        if (p.line < first || p.line >= first + v->visibleLineCount())
            v->verticalScrollBar()->setValue(p.line - v->visibleLineCount() / 2);
        // Measured after the vertical scroll, which may have moved the line. With the bar at 100,
        // left at 900 and a width of 400, the bar goes to 800, bringing the character to the
        // middle, 200.
        const QRect r = v->characterRect(p);
        if (r.left() < 0 || r.right() >= v->viewport()->width()) {
            QScrollBar* h = v->horizontalScrollBar();
            h->setValue(h->value() + r.left() - v->viewport()->width() / 2);
        }
    }
    QString attributes(int off, int* start, int* end) const override {
        *start = *end = off;
        return {};
    }
    QString textBeforeOffset(int off, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return answer(off, start, end, [&](const Units& u) { return u.before(off, type); });
    }
    QString textAtOffset(int off, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return answer(off, start, end, [&](const Units& u) { return u.at(off, type); });
    }
    QString textAfterOffset(int off, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return answer(off, start, end, [&](const Units& u) { return u.after(off, type); });
    }

    // The editable text interface.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int off, const QString& text) override { replaceText(off, off, text); }
    // Insertion and deletion come here too, as an empty range or an empty text. The selection must
    // be set first, since insertPlainText is given no position.
    void replaceText(int start, int end, const QString& text) override {
        setSelection(0, start, end);
        view()->insertPlainText(text);
    }

  private:
    PlainTextView* view() const { return static_cast<PlainTextView*>(widget()); }
    const TextLines& lines() const { return view()->textLines(); }
    int offset(TextPos p) const { return int(lines().offsetOf(p)); }
    // Offsets out of range go to the nearest end, so -1 means 0; answer refuses them instead.
    TextPos positionOf(int off) const {
        return lines().positionAt(std::clamp<qsizetype>(off, 0, lines().characterCount()));
    }

    template <typename Find>
    QString answer(int off, int* start, int* end, Find find) const {
        const Units units(lines());
        // Units does not clamp, so an offset out of range must stop here; the caller gets -1 for
        // both ends and no text.
        if (!units.holds(off)) {
            *start = *end = -1;
            return {};
        }
        const Range r = find(units);
        *start = int(r.start);
        *end = int(r.end);
        return lines().text(lines().positionAt(r.start), lines().positionAt(r.end));
    }
};

// Qt asks with the class name of the object and then of its base classes; null leaves the object
// to other factories.
QAccessibleInterface* plainTextFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(PlainTextView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<PlainTextView*>(object);
    // Qt's accessibility owns the interfaces its factories make.
    return view ? new PlainTextAccessible(view) : nullptr;
}

}  // namespace

void installPlainTextAccessibility(PlainTextView& view) {
    // A static local is initialized once, so the factory is registered once however many views
    // there are. The watching is set up at every call, so call this once for each view: a second
    // call would add a second EventSender.
    static const bool installed = [] {
        QAccessible::installFactory(plainTextFactory);
        return true;
    }();
    (void)installed;
    watchAccessibleEvents(view);
}

}  // namespace velmora::textview

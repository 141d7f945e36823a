/*
 * Lets assistive tools read, select and edit the text of the plain text view. The adapter keeps no
 * text or cursor of its own: each request goes to the view, and the view's lines translate between
 * the flat character offsets such tools use and line and column positions. Cursor moves and
 * selections go through one helper, and edits are made by selecting a range and inserting over it.
 * The factory that makes the adapter has to be installed before Qt can find it.
 */
#include "window/plain_text_accessible.h"

#include <QAccessibleWidget>

#include "window/plain_text_view.h"

namespace velmora::window {

namespace {

class PlainTextAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
  public:
    explicit PlainTextAccessible(PlainTextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The casts matter: the two text interfaces are separate bases at their own addresses in the
    // object, and the caller reads the void pointer as exactly the interface it asked for.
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
            return view()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // The text interface.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // The one selection has index 0; for another index, or with nothing selected, both ends
        // stay 0.
        if (index != 0 || !view()->hasSelection())
            return;
        const auto [from, to] = std::minmax(view()->anchor(), cursor());
        *start = offset(from);
        *end = offset(to);
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // There is no second selection to add, so the new range takes the place of the present one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Moving the cursor to where it already is, without keeping the anchor, drops the selection.
    void removeSelection(int) override { setCursorPosition(cursorPosition()); }
    // The first move sets the anchor at start and the second takes only the cursor to end, so 8
    // and 3 leave the anchor at 8 and the cursor at 3.
    void setSelection(int, int start, int end) override {
        moveTo(start, false);
        moveTo(end, true);
    }
    int cursorPosition() const override { return offset(cursor()); }
    void setCursorPosition(int position) override { moveTo(position, false); }
    QString text(int start, int end) const override {
        return lines().text(lines().positionAt(start), lines().positionAt(end));
    }
    int characterCount() const override { return int(lines().characterCount()); }
    QRect characterRect(int off) const override {
        const QRect r = view()->characterRect(lines().positionAt(off));
        // The view answers in viewport coordinates, while accessibility works in screen
        // coordinates.
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return offset(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { moveTo(start, false); }
    QString attributes(int off, int* start, int* end) const override {
        *start = *end = off;
        return {};
    }
    QString textAtOffset(int off, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(off, type, start, end);
        // The line end is left out of the range: for a line "abc" that starts at offset 10, start
        // is 10 and end is 13.
        const int line = lines().positionAt(off).line;
        *start = offset({line, 0});
        *end = *start + int(view()->line(line).size());
        return view()->line(line);
    }

    // The editable text interface.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int off, const QString& text) override { replaceText(off, off, text); }
    // Both other edits come through here: a deletion as an empty text, an insertion as a range
    // whose ends are equal.
    void replaceText(int start, int end, const QString& text) override {
        setSelection(0, start, end);
        view()->insertPlainText(text);
    }

  private:
    PlainTextView* view() const { return static_cast<PlainTextView*>(widget()); }
    const TextLines& lines() const { return view()->textLines(); }
    TextPos cursor() const { return {view()->cursorLine(), view()->cursorColumn()}; }
    int offset(TextPos p) const { return int(lines().offsetOf(p)); }
    void moveTo(int off, bool keepAnchor) {
        const TextPos p = lines().positionAt(off);
        view()->setCursorPosition(p.line, p.column, keepAnchor);
    }
};

QAccessibleInterface* plainTextFactory(const QString& className, QObject* object) {
    // Qt asks with the object's own class name and then with those of its base classes, so a
    // subclass of the view is matched here too.
    if (className != QLatin1String(PlainTextView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<PlainTextView*>(object);
    // Qt's accessibility owns the interfaces its factories make.
    return view ? new PlainTextAccessible(view) : nullptr;
}

}  // namespace

void installPlainTextAccessibility() {
    // A static local is initialised once, so a repeated call does not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(plainTextFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace velmora::window

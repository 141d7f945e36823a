// An editable, unwrapped plain-text view that stays quick with millions of lines: the text is
// held as a vector of lines and only the lines on screen are laid out, so filling, scrolling
// and editing cost the same for ten lines as for ten million.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textview/buffer/edit_history.h"
#include "textview/buffer/text_lines.h"
#include "textview/colouring/highlight_formats.h"
#include "textview/colouring/spans.h"

class QDrag;
class QMenu;
class QMimeData;

namespace velmora::textview {

class FindBar;

enum class FindOutcome { Found, Wrapped, NotFound };

// Text that takes the place of the text between from and to.
struct Replacement {
    TextPos from;
    TextPos to;
    QString text;  // line breaks as LF
};

class PlainTextView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    using Scanner = textview::Scanner;

    explicit PlainTextView(QWidget* parent = nullptr);
    ~PlainTextView() override;

    // Replace the whole text; the history is cleared and the cursor goes to the start.
    void setPlainText(const QString& text);
    void setText(std::string_view utf8);
    // Takes a text built elsewhere in place of the view's as one step of the history, which
    // holds only what differs; into an empty view, as setText, and where nothing differs, no
    // step. The cursor goes to the start. Built by TextLinesBuilder(textLines()), the new text
    // shares the blocks that came out the same, so that it costs only what differs.
    void adoptText(TextLines lines);
    // The lines joined by LF.
    QString toPlainText() const;
    std::string toUtf8() const;

    int lineCount() const { return lines_.lineCount(); }
    QString line(int i) const { return lines_.line(i); }
    // Valid until the next change.
    TextSlice lineView(int i) const { return lines_.lineView(i); }
    const TextLines& textLines() const { return lines_; }

    int cursorLine() const { return cursor_.line; }
    int cursorColumn() const { return cursor_.column; }
    TextPos anchor() const { return anchor_; }
    void setCursorPosition(int line, int column, bool keepAnchor = false);
    // The anchor and the cursor set at once, as one move.
    void select(TextPos anchor, TextPos cursor);
    bool hasSelection() const { return anchor_ != cursor_; }
    QString selectedText() const;
    // Replaces the selection, as typing or pasting does, as one step of the history.
    void insertPlainText(const QString& text);
    // Replaces each range, given in order and not overlapping, as one step of the history; the
    // cursor goes to the end of the first.
    void replaceRanges(const std::vector<Replacement>& ranges);

    bool isUndoAvailable() const { return history_.canUndo(); }
    bool isRedoAvailable() const { return history_.canRedo(); }
    bool tabChangesFocus() const { return tabChangesFocus_; }
    void setTabChangesFocus(bool b) { tabChangesFocus_ = b; }

    // Colours each painted line by the spans the scanner finds in it.
    void setHighlighter(Scanner scan);
    // The colours a line was last painted with; empty for a line not painted since it changed.
    // Of a long line, those of its pieces painted, counted from the line's start.
    QList<QTextLayout::FormatRange> paintedFormats(int line) const;
    // The layout a line was last painted with, while it is kept.
    const QTextLayout* paintedLayout(int line) const;

    // Find: Ctrl+F opens the bar under the text, F3 and Shift+F3 find again, Escape closes it.
    FindBar* findBar() const { return findBar_; }
    void openFindBar();
    // Selects the next match after the selection (or from its start), or the last one before it.
    FindOutcome findText(const QString& needle, FindDirection direction, Qt::CaseSensitivity cs,
                         bool fromSelectionStart = false);

    // Lines that fit in the viewport.
    int visibleLineCount() const;
    int firstVisibleLine() const;
    // The viewport rectangle of the cursor.
    QRect cursorRect() const;
    // The viewport rectangle of the character at p.
    QRect characterRect(TextPos p) const;
    // The place under a viewport point.
    TextPos positionAt(QPoint point) const;

    // Returned to the caller, who owns it.
    std::unique_ptr<QMenu> createContextMenu();

    // Runs a drag of the selection until it is dropped and says what became of it; Qt's own
    // drag by default, a test's where no platform drags.
    using DragRunner = std::function<Qt::DropAction(QDrag&)>;
    void setDragRunner(DragRunner run);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  public slots:
    void selectAll();
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void deleteSelection();

  signals:
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool viewportEvent(QEvent* e) override;

  private:
    static constexpr int kMarginX = 4;
    static constexpr int kMarginY = 2;

    // A line up to kWholeLine units is laid out whole; a longer one in pieces of kPieceUnits,
    // each placed where the characters before it end, so that no layout meets the toolkit's
    // limits.
    static constexpr int kWholeLine = 4096;
    static constexpr int kPieceUnits = 1024;
    // QScrollBar counts in int: a wider text scrolls in steps of several pixels.
    static constexpr qint64 kMaxScrollRange = qint64(1) << 30;

    // The units [start, start + length) of a line, their layout's origin `x` pixels from the
    // line's start; a piece ends where the next starts.
    struct Piece {
        int start = 0;
        int length = 0;
        qreal x = 0;
        qreal width = 0;  // of a piece of a long line
    };

    struct CachedLine {
        QString text;  // the piece laid out, to tell when it changed
        quint64 generation = 0;
        qreal x = 0;
        bool whole = true;
        bool painted = false;
        quint64 paintSerial = 0;
        std::unique_ptr<QTextLayout> layout;
    };

    // Where each piece of a long line starts and the last ends, in pixels from the line's start:
    // one entry more than pieces.
    struct PieceGrid {
        std::vector<int> starts;
        std::vector<qreal> x;
        // Of the whole line, so that a piece is coloured as the line is there.
        std::optional<std::vector<Span>> spans;
    };
    // How far a piece's edge moves to keep a character whole.
    static constexpr int kClusterReach = 64;

    // Editing.
    void replaceSelection(const QString& text, EditKind kind);
    void removeRange(TextPos from, TextPos to, EditKind kind);
    void applyEdit(Edit edit);
    // Puts text where old stands at `at`, with the selection after.
    void replaceAt(TextPos at, QStringView old, QStringView text, Selection after);
    void afterTextChange();
    void setSelection(Selection s);
    void moveCursor(TextPos to, bool keepAnchor);
    void resetText();
    // The cursor at the start of a new text, and the view scrolled there.
    void showFromStart();

    // Keys.
    bool handleMove(QKeyEvent* e);
    bool handleEdit(QKeyEvent* e);
    bool isTyping(const QKeyEvent* e) const;
    TextPos nextChar(TextPos p) const;
    TextPos previousChar(TextPos p) const;
    TextPos nextWord(TextPos p) const;
    TextPos previousWord(TextPos p) const;
    TextPos lineMove(int lines);
    void removeBackward();
    void selectLineAt(TextPos p);

    // Find.
    void makeFindBar();
    bool handleFind(QKeyEvent* e);
    void placeFindBar();

    // Layout and painting.
    // Whether a kept layout still shows the line as it is, in the present looks.
    bool isCurrent(const CachedLine& entry, int line, int piece) const;
    QTextLayout& layoutOf(int line, int piece = 0) const;
    void buildLayout(CachedLine& entry, int line, int piece) const;
    // A layout of text set as the piece's: its tab stops where the whole line has them.
    std::unique_ptr<QTextLayout> makeLayout(QStringView text, const Piece& piece, bool whole) const;
    void dropLayoutsOutside(int first, int last);
    QList<QTextLayout::FormatRange> selectionFormats(int line, const Piece& piece) const;
    void paintLine(QPainter& p, int line, int top, const QRect& clip);
    void paintPiece(QPainter& p, int line, int k, QPointF origin, const QRect& clip);
    qreal xOf(TextPos p) const;
    TextPos positionAtX(int line, qreal x) const;
    qint64 widestPixels() const;
    // A caret stop next to p in its line, as the layout finds it.
    int cursorStep(TextPos p, bool forward, QTextLayout::CursorMode mode) const;

    // Pieces.
    bool isLong(int line) const { return lines_.lineLength(line) > kWholeLine; }
    int pieceCount(int line) const;
    int pieceStart(int line, int k) const;
    // The piece holding column; at a piece's start, `before` takes the one ending there.
    int pieceAt(int line, int column, bool before = false) const;
    int pieceAtX(int line, qreal x) const;
    Piece piece(int line, int k) const;
    const PieceGrid& pieceGrid(int line) const;
    static std::vector<int> pieceStarts(QStringView text);
    // The spans over the piece's units, counted from its start.
    std::vector<Span> spansOf(int line, const Piece& piece) const;
    void forgetPieceGridsFrom(int line);
    qreal pieceWidth(QStringView text, qreal x) const;
    // The width as its characters' advances added up, for a text where no character's advance
    // depends on its neighbours; none for any other.
    std::optional<qreal> addedAdvances(QStringView text, qreal x) const;
    // A character's advance alone, negative where shaping may change it.
    struct Advance {
        float width = -2;
        bool fallback = false;   // drawn in another font than the view's
        bool takesFont = false;  // drawn in the font of a fallback character before it
    };
    Advance advanceOf(char32_t c) const;
    qint64 scrollX() const;
    void setScrollX(qint64 x);

    // Scrolling and the caret.
    void measureFont();
    void updateScrollBars();
    void ensureCursorVisible();
    void restartBlink();
    void dragScrollStep();
    void copyToSelectionClipboard();
    void insertFromMouse(const QString& text);
    void selectWordAt(TextPos p);

    // Dragging and dropping text.
    bool selectionHolds(QPoint at) const;
    bool isTripleClick(const QMouseEvent* e) const;
    bool pressStartsDrag(QMouseEvent* e);
    bool moveStartsDrag(QMouseEvent* e);
    bool releaseEndsDragPress(QMouseEvent* e);
    void startTextDrag();
    bool acceptsDrop(const QMimeData* mime) const;
    void dropText(TextPos at, const QString& text);
    void moveSelectionTo(TextPos at);
    void followDragNearEdges(QPoint at);
    void dropScrollStep();
    void showDropCaret(TextPos at);
    void hideDropCaret();

    TextLines lines_;
    EditHistory history_;
    TextPos cursor_;
    TextPos anchor_;
    qreal preferredX_ = -1;  // what Up and Down keep, while they are pressed
    bool tabChangesFocus_ = true;

    Scanner scan_ = nullptr;
    mutable std::optional<HighlightFormats> formats_;
    quint64 generation_ = 1;  // of the looks: font, palette, scanner
    mutable std::unordered_map<quint64, CachedLine> layouts_;  // by line and piece
    mutable std::unordered_map<int, PieceGrid> pieceGrids_;    // by long line
    // Characters' advances as they are met, for pieces whose width is added up.
    mutable std::vector<Advance> bmpAdvances_;
    mutable std::unordered_map<char32_t, Advance> otherAdvances_;
    bool fixedPitch_ = false;
    quint64 paintSerial_ = 0;
    qreal advance_ = 1;  // of a space, unrounded: the tab stops of long lines
    qint64 hScale_ = 1;

    int lineHeight_ = 1;
    int charWidth_ = 1;
    // A press soon after a double-click near it selects the line.
    QBasicTimer tripleClick_;
    QPoint doubleClickPoint_;
    FindBar* findBar_ = nullptr;  // a child: Qt deletes it with the view
    bool caretOn_ = false;
    QBasicTimer blink_;
    QBasicTimer dragScroll_;
    bool selectingWithMouse_ = false;
    QPoint dragPoint_;
    QString preedit_;
    int preeditCursor_ = 0;

    DragRunner dragRunner_;
    bool dragPressed_ = false;  // in the selection, not yet moved far enough to drag
    QPoint dragPressPoint_;
    bool draggingOut_ = false;  // a drag of the selection runs
    bool droppedHere_ = false;
    bool doubleClicked_ = false;
    ulong doubleClickTime_ = 0;
    std::unique_ptr<QWidget> dropCaret_;
    std::unique_ptr<QTimer> dropScroll_;
    QPoint dropPoint_;
};

}  // namespace velmora::textview

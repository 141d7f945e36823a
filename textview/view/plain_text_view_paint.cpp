// PlainTextView: the lines on screen laid out, kept while they are unchanged, and painted. A
// long line is laid out and painted a piece at a time, only where it shows.
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <tuple>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

// Builds, caches and paints text layouts, and converts between text positions and pixels. Each
// layout covers one piece of a line, a short line being a single piece, and is cached under its
// line and piece numbers. layoutOf rebuilds an entry when isCurrent finds it stale, so painting,
// hit testing and cursor steps measure the same layout. paintEvent raises paintSerial_, paints the
// lines that show, then drops layouts no longer needed.
quint64 keyOf(int line, int piece) {
    return (quint64(uint32_t(line)) << 32) | uint32_t(piece);
}

int lineOfKey(quint64 key) {
    return int(uint32_t(key >> 32));
}

}  // namespace

void PlainTextView::buildLayout(CachedLine& entry, int line, int k) const {
    const Piece pc = piece(line, k);
    entry.text = lines_.lineView(line).mid(pc.start, pc.length).toString();
    entry.generation = generation_;
    entry.x = pc.x;
    entry.whole = !isLong(line);
    // A rebuilt layout has not been on screen yet, so paintedLayout and paintedFormats pass over
    // it until paintPiece sets this.
    entry.painted = false;
    entry.layout = makeLayout(entry.text, pc, entry.whole);
    if (scan_) {
        if (!formats_)
            formats_.emplace(palette());
        QList<QTextLayout::FormatRange> ranges;
        // Span starts go into the layout as they are, so spansOf must count them from the piece's
        // start, not the line's.
        for (const Span& s : spansOf(line, pc))
            ranges.append({s.start, s.length, formats_->of(s.kind)});
        entry.layout->setFormats(ranges);
    }
    entry.layout->beginLayout();
    QTextLine l = entry.layout->createLine();
    if (l.isValid()) {
        // Wide enough to keep the piece in one row: only this one line is created, and the
        // measuring code reads lineAt(0) alone.
        l.setLineWidth(1e6);
        l.setPosition({0, 0});
    }
    entry.layout->endLayout();
}

// Entries are keyed by line number, so after an edit above, one may hold another line's text;
// comparing the text finds that. x is compared because a change in an earlier piece can shift this
// one, and whole because a line can become long or stop being so.
bool PlainTextView::isCurrent(const CachedLine& entry, int line, int k) const {
    if (!entry.layout || entry.generation != generation_ || entry.whole == isLong(line))
        return false;
    const Piece pc = piece(line, k);
    return entry.x == pc.x && entry.text == lines_.lineView(line).mid(pc.start, pc.length);
}

QTextLayout& PlainTextView::layoutOf(int line, int k) const {
    // A key not seen before gets an empty entry here, which isCurrent refuses for want of a
    // layout, so it is built at once.
    CachedLine& entry = layouts_[keyOf(line, k)];
    if (!isCurrent(entry, line, k))
        buildLayout(entry, line, k);
    return *entry.layout;
}

// Reports only what has been painted and still holds; it never builds a layout or adds an entry.
// Of a long line it gives the first piece.
const QTextLayout* PlainTextView::paintedLayout(int line) const {
    if (line < 0 || line >= lineCount())
        return nullptr;
    auto it = layouts_.find(keyOf(line, 0));
    if (it == layouts_.end() || !it->second.painted || !isCurrent(it->second, line, 0))
        return nullptr;
    return it->second.layout.get();
}

QList<QTextLayout::FormatRange> PlainTextView::paintedFormats(int line) const {
    if (line < 0 || line >= lineCount())
        return {};
    if (!isLong(line)) {
        const QTextLayout* layout = paintedLayout(line);
        return layout ? layout->formats() : QList<QTextLayout::FormatRange>{};
    }
    QList<QTextLayout::FormatRange> formats;
    for (int k = 0, count = pieceCount(line); k < count; ++k) {
        auto it = layouts_.find(keyOf(line, k));
        if (it == layouts_.end() || !it->second.painted || !isCurrent(it->second, line, k))
            continue;
        const int start = pieceStart(line, k);
        for (QTextLayout::FormatRange r : it->second.layout->formats()) {
            // Formats count from their piece's start: in a piece starting at column 4000, a start
            // of 12 becomes 4012. Pieces not painted leave gaps in the result.
            r.start += start;
            formats.append(r);
        }
    }
    return formats;
}

// Returning true erases. The cursor's piece always stays, as do the cursor line's layouts when
// that line is out of range. Pieces of long lines in range stay only if this paint drew them, so
// paintSerial_ must be raised before painting and this called after it.
void PlainTextView::dropLayoutsOutside(int first, int last) {
    const quint64 cursorKey = keyOf(cursor_.line, pieceAt(cursor_.line, cursor_.column));
    std::erase_if(layouts_, [&](const auto& entry) {
        const int line = lineOfKey(entry.first);
        if (entry.first == cursorKey)
            return false;
        if (line < first || line > last)
            return line != cursor_.line;
        // Of a long line, the pieces that show.
        return !entry.second.whole && entry.second.paintSerial != paintSerial_;
    });
}

qint64 PlainTextView::widestPixels() const {
    // An estimate from the column count, for lines not laid out. The loops below raise it to the
    // measured width of cached whole lines and to the right end of long lines' grids.
    qint64 widest =
        qint64(std::ceil(lines_.widestColumns() * std::max(advance_, qreal(charWidth_))));
    for (const auto& [key, entry] : layouts_)
        if (entry.whole && entry.layout && entry.layout->lineCount() > 0)
            widest = std::max(widest, qint64(entry.layout->lineAt(0).naturalTextWidth() + 1));
    for (const auto& [line, grid] : pieceGrids_)
        widest = std::max(widest, qint64(std::ceil(grid.x.back())));
    return widest;
}

// The result counts from the line's start, without margin or scrolling; positionAtX is the way
// back.
qreal PlainTextView::xOf(TextPos p) const {
    p = lines_.clamp(p);
    const int k = pieceAt(p.line, p.column);
    const Piece pc = piece(p.line, k);
    QTextLayout& layout = layoutOf(p.line, k);
    return pc.x + (layout.lineCount() ? layout.lineAt(0).cursorToX(p.column - pc.start) : 0);
}

TextPos PlainTextView::positionAtX(int line, qreal x) const {
    // Relies on there being at least one line, as std::clamp needs its upper bound not to be below
    // 0.
    line = std::clamp(line, 0, lineCount() - 1);
    const int k = pieceAtX(line, x);
    const Piece pc = piece(line, k);
    QTextLayout& layout = layoutOf(line, k);
    if (!layout.lineCount())
        return {line, 0};
    const int local = layout.lineAt(0).xToCursor(x - pc.x, QTextLine::CursorBetweenCharacters);
    return {line, pc.start + std::clamp(local, 0, pc.length)};
}

int PlainTextView::cursorStep(TextPos p, bool forward, QTextLayout::CursorMode mode) const {
    // Where two pieces meet, a backward step has to be taken in the piece that ends there; in the
    // one that starts there local would be 0, with nothing before it. The result is clamped to the
    // piece, so a word step goes no further than its border.
    const int k = pieceAt(p.line, p.column, !forward);
    const Piece pc = piece(p.line, k);
    const QTextLayout& layout = layoutOf(p.line, k);
    const int local = p.column - pc.start;
    const int to = forward ? layout.nextCursorPosition(local, mode)
                           : layout.previousCursorPosition(local, mode);
    return pc.start + std::clamp(to, 0, pc.length);
}

qint64 PlainTextView::scrollX() const {
    // One scroll bar unit stands for hScale_ pixels, which lets widths beyond int's range be
    // scrolled; hence the 64-bit product.
    return qint64(horizontalScrollBar()->value()) * hScale_;
}

void PlainTextView::setScrollX(qint64 x) {
    // Clamped before the cast, so a huge x cannot overflow int. The division rounds down: with
    // hScale_ at 4, x 1003 sets 250, which scrollX() reads back as 1000.
    horizontalScrollBar()->setValue(int(std::clamp<qint64>(x / hScale_, 0, INT_MAX)));
}

TextPos PlainTextView::positionAt(QPoint point) const {
    const int row = (point.y() - kMarginY) / lineHeight_ - (point.y() < kMarginY ? 1 : 0);
    const int line = std::clamp(firstVisibleLine() + row, 0, lineCount() - 1);
    return positionAtX(line, qreal(point.x() - kMarginX) + qreal(scrollX()));
}

QRect PlainTextView::characterRect(TextPos p) const {
    p = lines_.clamp(p);
    const int k = pieceAt(p.line, p.column);
    const Piece pc = piece(p.line, k);
    const QTextLayout& layout = layoutOf(p.line, k);
    qreal from = 0, to = 0;
    if (layout.lineCount()) {
        // Measured in the character's own piece; right to left, it ends where it starts.
        const QTextLine l = layout.lineAt(0);
        const int local = p.column - pc.start;
        std::tie(from, to) =
            std::minmax({l.cursorToX(local), l.cursorToX(std::min(local + 1, pc.length))});
    }
    const qreal left = qreal(kMarginX) - qreal(scrollX()) + pc.x;
    // Both edges are rounded down, also when negative, so neighbouring characters meet without a
    // gap or an overlap.
    const int x = int(std::floor(from + left));
    const int next = int(std::floor(to + left));
    const int y = kMarginY + (p.line - firstVisibleLine()) * lineHeight_;
    return {x, y, std::max(1, next - x), lineHeight_};
}

QRect PlainTextView::cursorRect() const {
    QRect r = characterRect(cursor_);
    r.setWidth(1);
    return r;
}

QList<QTextLayout::FormatRange> PlainTextView::selectionFormats(int line, const Piece& pc) const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    if (from == to || line < from.line || line > to.line)
        return {};
    // Cuts the selection to this piece and counts from its start. For a piece from column 4000 and
    // a selection of 3990 to 4010 on one line, start is 4000 and end 4010, giving a range at 0 of
    // length 10.
    const int start = std::max(pc.start, line == from.line ? from.column : 0);
    const int end =
        std::min(pc.start + pc.length, line == to.line ? to.column : lines_.lineLength(line));
    if (end <= start)
        return {};
    const auto group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextLayout::FormatRange range{start - pc.start, end - start, {}};
    range.format.setBackground(palette().brush(group, QPalette::Highlight));
    range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    return {range};
}

void PlainTextView::paintPiece(QPainter& p, int line, int k, QPointF origin, const QRect& clip) {
    // layoutOf comes first so that the entry fetched next is current; a rebuild after painted is
    // set would clear it again.
    QTextLayout* layout = &layoutOf(line, k);
    CachedLine& entry = layouts_[keyOf(line, k)];
    entry.painted = true;
    entry.paintSerial = paintSerial_;
    const Piece pc = piece(line, k);
    const bool withCursor = line == cursor_.line && k == pieceAt(line, cursor_.column);
    const int cursorAt = cursor_.column - pc.start;
    const bool composing = withCursor && !preedit_.isEmpty();
    // Text being composed is shown in a layout of its own, underlined, until it is committed.
    std::unique_ptr<QTextLayout> withPreedit;
    if (composing) {
        // A separate layout leaves the cached one without the composed text, which is not in the
        // document. It is owned outside this block because layout points to it until the drawing
        // below is done.
        withPreedit = std::make_unique<QTextLayout>(layout->text(), font(), viewport());
        withPreedit->setTextOption(layout->textOption());
        withPreedit->setPreeditArea(cursorAt, preedit_);
        QTextLayout::FormatRange underline{cursorAt, int(preedit_.size()), {}};
        underline.format.setFontUnderline(true);
        withPreedit->setFormats({underline});
        withPreedit->beginLayout();
        QTextLine l = withPreedit->createLine();
        l.setLineWidth(1e6);
        withPreedit->endLayout();
        layout = withPreedit.get();
    }
    layout->draw(&p, origin,
                 composing ? QList<QTextLayout::FormatRange>{} : selectionFormats(line, pc), clip);
    if (withCursor && caretOn_ && hasFocus())
        layout->drawCursor(&p, origin, cursorAt + (composing ? preeditCursor_ : 0), 1);
}

void PlainTextView::paintLine(QPainter& p, int line, int top, const QRect& clip) {
    const qreal left = qreal(kMarginX) - qreal(scrollX());
    const int count = pieceCount(line);
    // Starts at the piece under the clip's left edge and stops at the first one past its right
    // edge, so the cost depends on what shows and not on the line's length.
    for (int k = pieceAtX(line, qreal(clip.left()) - left); k < count; ++k) {
        const qreal x = piece(line, k).x + left;
        if (x > clip.right())
            break;
        paintPiece(p, line, k, {x, qreal(top)}, clip);
    }
    const auto [from, to] = std::minmax(anchor_, cursor_);
    // The selection's last line is left out, as its break is not selected.
    if (from != to && line >= from.line && line < to.line) {
        // The line's end is selected too: show it as a space's width.
        const qreal x = xOf({line, lines_.lineLength(line)}) + left;
        const auto group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        p.fillRect(QRectF(x, top, charWidth_, lineHeight_),
                   palette().brush(group, QPalette::Highlight));
    }
}

void PlainTextView::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.setPen(palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Text));
    ++paintSerial_;
    const QRect clip = e->rect();
    const int first = firstVisibleLine();
    // One line more than fits, for the part of it that shows.
    const int last = std::min(lineCount() - 1, first + visibleLineCount());
    for (int line = first; line <= last; ++line) {
        const int top = kMarginY + (line - first) * lineHeight_;
        if (top > clip.bottom())
            break;
        if (top + lineHeight_ >= clip.top())
            paintLine(p, line, top, clip);
    }
    dropLayoutsOutside(first, last);
    // Blocks read back from the scratch file for lines no longer near are let go again.
    const int near = visibleLineCount();
    lines_.releaseLoadedOutside(first - near, last + near, {cursor_.line, anchor_.line});
    // A line laid out now may be wider than its count of columns said.
    const qint64 width = widestPixels() + 2 * qint64{kMarginX} + charWidth_;
    if ((width - viewport()->width()) / hScale_ > horizontalScrollBar()->maximum())
        QTimer::singleShot(0, this, [this] { updateScrollBars(); });
}

}  // namespace velmora::textview

// PlainTextView: the lines on screen laid out, kept while they are unchanged, and painted.
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "window/plain_text_view.h"

namespace velmora::window {

namespace {

// What a character that would break the line or show nothing is painted as. One UTF-16 unit
// for one, so columns in the text and in its layout stay the same.
QChar standIn(QChar c) {
    const char16_t u = c.unicode();
    // Tab is let through, as the layout expands it by its tab stops. The other controls below 0x20
    // map by offset, so a stray CR, 0x0D, is painted as U+240D.
    if (u < 0x20 && u != u'\t')
        return QChar(char16_t(0x2400 + u));  // the control pictures
    if (u == 0x7F)
        return QChar(char16_t(0x2421));
    if (u == 0x2028)
        return QChar(char16_t(0x21B5));
    if (u == 0x2029)
        return QChar(char16_t(0x00B6));
    if (u >= 0x80 && u < 0xA0)
        return QChar(char16_t(0xFFFD));
    return c;
}

QString displayText(const QString& line) {
    auto needs = [](QChar c) { return standIn(c) != c; };
    if (std::none_of(line.begin(), line.end(), needs))
        return line;
    QString shown = line;
    for (QChar& c : shown) c = standIn(c);
    return shown;
}

}  // namespace

// The entry keeps the line's real text, not the painted one: isCurrent compares against it and the
// scan has to see the true characters. The spans found can still be put on the layout unshifted,
// since displayText swaps one unit for one.
void PlainTextView::buildLayout(CachedLine& entry, int line) const {
    entry.text = lines_.line(line);
    entry.generation = generation_;
    entry.painted = false;
    entry.layout = std::make_unique<QTextLayout>(displayText(entry.text), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabColumns * charWidth_);
    entry.layout->setTextOption(option);
    entry.layout->setCacheEnabled(true);
    if (scan_) {
        // Built from the palette by the first line that is coloured, then shared by the lines
        // after it.
        if (!formats_)
            formats_.emplace(palette());
        QList<QTextLayout::FormatRange> ranges;
        for (const Span& s : scan_(entry.text))
            ranges.append({s.start, s.length, formats_->of(s.kind)});
        entry.layout->setFormats(ranges);
    }
    // QTextLayout makes its lines between beginLayout and endLayout. One line is made, far wider
    // than a screen and never wrapped, so the other methods can take lineAt(0) for the whole text
    // line.
    entry.layout->beginLayout();
    QTextLine l = entry.layout->createLine();
    if (l.isValid()) {
        l.setLineWidth(1e6);
        l.setPosition({0, 0});
    }
    entry.layout->endLayout();
}

// Entries are keyed by line number, and an edit above shifts the numbers, so the text is compared
// too. A new generation makes an entry stale even when its text is the same.
bool PlainTextView::isCurrent(const CachedLine& entry, int line) const {
    return entry.layout && entry.generation == generation_ && entry.text == lines_.lineView(line);
}

QTextLayout& PlainTextView::layoutOf(int line) const {
    // For a line not seen before this adds an empty entry, which isCurrent turns down for its
    // missing layout, so it is built at once.
    CachedLine& entry = layouts_[line];
    if (!isCurrent(entry, line))
        buildLayout(entry, line);
    return *entry.layout;
}

// Unlike layoutOf this never builds anything: null means the line was not painted since its layout
// was made, or has changed since. The range check comes before isCurrent, which reads the line,
// because an entry may outlast a line that was removed.
const QTextLayout* PlainTextView::paintedLayout(int line) const {
    auto it = layouts_.find(line);
    if (line < 0 || line >= lineCount() || it == layouts_.end() || !it->second.painted ||
        !isCurrent(it->second, line))
        return nullptr;
    return it->second.layout.get();
}

QList<QTextLayout::FormatRange> PlainTextView::paintedFormats(int line) const {
    const QTextLayout* layout = paintedLayout(line);
    return layout ? layout->formats() : QList<QTextLayout::FormatRange>{};
}

// The cursor's line stays even when scrolled out of view, so cursorRect can be asked without
// laying it out again.
void PlainTextView::dropLayoutsOutside(int first, int last) {
    std::erase_if(layouts_, [&](const auto& entry) {
        return (entry.first < first || entry.first > last) && entry.first != cursor_.line;
    });
}

// The column count covers the whole text but takes each column as charWidth_ wide; lines laid out
// are measured instead. With 80 columns of 8 pixels the count gives 640, and a laid-out line of
// 655.4 raises that to 656.
int PlainTextView::widestPixels() const {
    int widest = lines_.widestColumns() * charWidth_;
    for (const auto& [line, entry] : layouts_)
        if (entry.layout && entry.layout->lineCount() > 0)
            widest = std::max(widest, int(entry.layout->lineAt(0).naturalTextWidth() + 1));
    return widest;
}

// The result is relative to the line's start, without margin or scrolling, which the callers add.
// A column past the end gives the x of the line's end.
qreal PlainTextView::xOf(TextPos p) const {
    p = lines_.clamp(p);
    QTextLayout& layout = layoutOf(p.line);
    return layout.lineCount() ? layout.lineAt(0).cursorToX(p.column) : 0;
}

TextPos PlainTextView::positionAtX(int line, qreal x) const {
    line = std::clamp(line, 0, lineCount() - 1);
    QTextLayout& layout = layoutOf(line);
    if (!layout.lineCount())
        return {line, 0};
    // Picks the gap nearest to x, so a point on the right half of a character lands after it.
    return {line, layout.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters)};
}

TextPos PlainTextView::positionAt(QPoint point) const {
    const int row = (point.y() - kMarginY) / lineHeight_ - (point.y() < kMarginY ? 1 : 0);
    const int line = std::clamp(firstVisibleLine() + row, 0, lineCount() - 1);
    return positionAtX(line, point.x() - kMarginX + horizontalScrollBar()->value());
}

QRect PlainTextView::characterRect(TextPos p) const {
    p = lines_.clamp(p);
    const int x = int(xOf(p)) + kMarginX - horizontalScrollBar()->value();
    // At the line's end xOf clamps the next column back to this one, and in right-to-left text the
    // next one lies to the left; in both cases the width becomes 1.
    const int next = int(xOf({p.line, p.column + 1})) + kMarginX - horizontalScrollBar()->value();
    const int y = kMarginY + (p.line - firstVisibleLine()) * lineHeight_;
    return {x, y, std::max(1, next - x), lineHeight_};
}

QRect PlainTextView::cursorRect() const {
    QRect r = characterRect(cursor_);
    r.setWidth(1);
    return r;
}

QList<QTextLayout::FormatRange> PlainTextView::selectionFormats(int line) const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    if (from == to || line < from.line || line > to.line)
        return {};
    const int start = line == from.line ? from.column : 0;
    const int end = line == to.line ? to.column : lines_.lineLength(line);
    if (end <= start)
        return {};
    const auto group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextLayout::FormatRange range{start, end - start, {}};
    range.format.setBackground(palette().brush(group, QPalette::Highlight));
    range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    return {range};
}

void PlainTextView::paintLine(QPainter& p, int line, QPointF origin, const QRect& clip) {
    QTextLayout* layout = &layoutOf(line);
    // Set after layoutOf, because a rebuild clears the mark; paintedLayout relies on it.
    layouts_[line].painted = true;
    const bool composing = line == cursor_.line && !preedit_.isEmpty();
    // Text being composed is shown in a layout of its own, underlined, until it is committed.
    std::unique_ptr<QTextLayout> withPreedit;
    if (composing) {
        withPreedit = std::make_unique<QTextLayout>(layout->text(), font(), viewport());
        withPreedit->setTextOption(layout->textOption());
        withPreedit->setPreeditArea(cursor_.column, preedit_);
        // Positions in this layout count the preedit as inserted at the cursor's column, so the
        // underline starts there and runs for its length.
        QTextLayout::FormatRange underline{cursor_.column, int(preedit_.size()), {}};
        underline.format.setFontUnderline(true);
        withPreedit->setFormats({underline});
        withPreedit->beginLayout();
        QTextLine l = withPreedit->createLine();
        l.setLineWidth(1e6);
        withPreedit->endLayout();
        layout = withPreedit.get();
    }
    // No selection is drawn while composing: its columns count the stored text and would be off
    // beyond the preedit.
    layout->draw(&p, origin, composing ? QList<QTextLayout::FormatRange>{} : selectionFormats(line),
                 clip);
    const auto [from, to] = std::minmax(anchor_, cursor_);
    // The selection's last line is left out, since its break is not selected. For an empty line
    // inside the selection this block is all that shows.
    if (from != to && line >= from.line && line < to.line && layout->lineCount()) {
        // The line's end is selected too: show it as a space's width.
        const qreal x = origin.x() + layout->lineAt(0).naturalTextWidth();
        const auto group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        p.fillRect(QRectF(x, origin.y(), charWidth_, lineHeight_),
                   palette().brush(group, QPalette::Highlight));
    }
    if (line == cursor_.line && caretOn_ && hasFocus())
        layout->drawCursor(&p, origin, cursor_.column + (composing ? preeditCursor_ : 0), 1);
}

void PlainTextView::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.setPen(palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Text));
    const QRect clip = e->rect();
    const int first = firstVisibleLine();
    // One line more than fits, for the part of it that shows.
    const int last = std::min(lineCount() - 1, first + visibleLineCount());
    const qreal left = kMarginX - horizontalScrollBar()->value();
    for (int line = first; line <= last; ++line) {
        const int top = kMarginY + (line - first) * lineHeight_;
        if (top > clip.bottom())
            break;
        // Lines wholly above the clip are passed over without being laid out.
        if (top + lineHeight_ >= clip.top())
            paintLine(p, line, {left, qreal(top)}, clip);
    }
    dropLayoutsOutside(first, last);
    // A line laid out now may be wider than its count of columns said.
    const int width = widestPixels() + 2 * kMarginX + charWidth_;
    // The update waits for the event loop, as changing scroll bars here could resize the viewport
    // while it is being painted. A width of 900 in a viewport of 600 needs a maximum of 300, so
    // one of 280 triggers it. The view as context drops the call if it is destroyed first.
    if (width - viewport()->width() > horizontalScrollBar()->maximum())
        QTimer::singleShot(0, this, [this] { updateScrollBars(); });
}

}  // namespace velmora::window

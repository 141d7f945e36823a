// PlainTextView: the pieces a long line is laid out in, and where each starts: the width of the
// pieces before it, as their layouts draw them. A line's grid is made once after each change of
// it, by adding up the characters' advances where shaping cannot change them (a fixed-pitch
// font, scripts without joining or marks) and by laying a piece out where it can.
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

constexpr float kUnknown = -2;
constexpr float kShaped = -1;

// What a character that would break the line or show nothing is painted as. One UTF-16 unit
// for one, so columns in the text and in its layout stay the same.
char16_t standIn(char16_t u) {
    if (u < 0x20 && u != u'\t')
        return char16_t(0x2400 + u);  // the control pictures
    if (u == 0x7F)
        return 0x2421;
    if (u == 0x2028)
        return 0x21B5;
    if (u == 0x2029)
        return 0x00B6;
    if (u >= 0x80 && u < 0xA0)
        return 0xFFFD;
    return u;
}

QString displayText(QStringView text) {
    QString shown = text.toString();
    for (QChar& c : shown) c = QChar(standIn(c.unicode()));
    return shown;
}

// Whether a character is drawn the same whatever stands beside it.
bool keepsItsAdvance(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
            return false;
        default:
            break;
    }
    // Conjoining jamo, flags and skin tones join what is next to them.
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
        (c >= 0xD7B0 && c <= 0xD7FF) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
        (c >= 0x1F3FB && c <= 0x1F3FF))
        return false;
    switch (QChar::script(c)) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Armenian:
        case QChar::Script_Hebrew:
        case QChar::Script_Georgian:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
        case QChar::Script_Hangul:
            return true;
        default:
            return false;
    }
}

// The next tab stop after x.
qreal nextStop(qreal x, qreal tab) {
    return (std::floor(x / tab) + 1) * tab;
}

}  // namespace

int PlainTextView::pieceCount(int line) const {
    return isLong(line) ? int(pieceGrid(line).starts.size()) : 1;
}

int PlainTextView::pieceStart(int line, int k) const {
    if (k <= 0 || !isLong(line))
        return 0;
    return pieceGrid(line).starts[size_t(k)];
}

int PlainTextView::pieceAt(int line, int column, bool before) const {
    if (!isLong(line))
        return 0;
    const std::vector<int>& starts = pieceGrid(line).starts;
    // The last piece that starts at or before column.
    int k = int(std::upper_bound(starts.begin(), starts.end(), column) - starts.begin()) - 1;
    k = std::max(0, k);
    if (before && k > 0 && column == starts[size_t(k)])
        --k;
    return k;
}

void PlainTextView::forgetPieceGridsFrom(int line) {
    std::erase_if(pieceGrids_, [line](const auto& entry) { return entry.first >= line; });
}

PlainTextView::Advance PlainTextView::advanceOf(char32_t c) const {
    Advance* slot = nullptr;
    if (c < 0x10000) {
        if (bmpAdvances_.empty())
            bmpAdvances_.resize(0x10000);
        slot = &bmpAdvances_[c];
    } else {
        slot = &otherAdvances_[c];
    }
    if (slot->width == kUnknown) {
        const char32_t shown = c < 0x10000 ? standIn(char16_t(c)) : c;
        slot->width = kShaped;
        if (keepsItsAdvance(shown)) {
            slot->width =
                float(QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&shown, 1)));
            slot->fallback = !QRawFont::fromFont(font()).supportsCharacter(shown);
            slot->takesFont = !slot->fallback && QChar::script(shown) == QChar::Script_Common;
        }
    }
    return *slot;
}

std::optional<qreal> PlainTextView::addedAdvances(QStringView text, qreal x0) const {
    // A font of many widths may kern and join.
    if (!fixedPitch_)
        return std::nullopt;
    const qreal tab = kTabColumns * advance_;
    qreal x = x0;
    bool afterFallback = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\t') {
            x = nextStop(x, tab);
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(u, text[++i].unicode());
        const Advance a = advanceOf(c);
        if (a.width < 0 || (afterFallback && a.takesFont))
            return std::nullopt;
        afterFallback = a.fallback;
        x += qreal(a.width);
    }
    return x - x0;
}

std::unique_ptr<QTextLayout> PlainTextView::makeLayout(QStringView text, const Piece& pc,
                                                       bool whole) const {
    auto layout = std::make_unique<QTextLayout>(displayText(text), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    if (whole) {
        option.setTabStopDistance(kTabColumns * qreal(charWidth_));
    } else {
        // The stops of the whole line, counted from the piece's origin, as far as it reaches.
        const qreal tab = kTabColumns * advance_;
        option.setTabStopDistance(tab);
        if (text.contains(u'\t')) {
            QList<QTextOption::Tab> stops;
            for (qreal stop = nextStop(pc.x, tab); stop <= pc.x + pc.width + tab; stop += tab)
                stops.append(QTextOption::Tab(stop - pc.x, QTextOption::LeftTab));
            option.setTabs(stops);
        }
    }
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

qreal PlainTextView::pieceWidth(QStringView text, qreal x) const {
    if (const std::optional<qreal> added = addedAdvances(text, x))
        return *added;
    // The tab stops need the width they are to cover: each tab takes a stop at most.
    qreal reach = qreal(text.size()) * 2 * std::max(advance_, qreal(charWidth_));
    for (;;) {
        std::unique_ptr<QTextLayout> layout = makeLayout(text, {0, 0, x, reach}, false);
        layout->beginLayout();
        QTextLine l = layout->createLine();
        if (!l.isValid()) {
            layout->endLayout();
            return 0;
        }
        l.setLineWidth(1e6);
        layout->endLayout();
        const qreal width = l.horizontalAdvance();
        if (width <= reach || !text.contains(u'\t'))
            return width;
        reach = width * 2;
    }
}

std::vector<int> PlainTextView::pieceStarts(QStringView text) {
    std::vector<int> starts{0};
    const int n = int(text.size());
    for (int start = kPieceUnits; start < n; start = starts.back() + kPieceUnits) {
        // A character, with its marks, joiners and pairs, stays in one piece, unless it is
        // longer than any font draws as one.
        const int from = start - kClusterReach;
        const int to = std::min(n, start + kClusterReach);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(from, to - from));
        finder.setPosition(start - from);
        int at = start;
        if (!finder.isAtBoundary()) {
            const qsizetype next = finder.toNextBoundary();
            if (next >= 0 && from + int(next) < to)
                at = from + int(next);
        }
        if (at < n && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
            ++at;
        if (at >= n)
            break;
        starts.push_back(at);
    }
    return starts;
}

const PlainTextView::PieceGrid& PlainTextView::pieceGrid(int line) const {
    auto it = pieceGrids_.find(line);
    if (it != pieceGrids_.end())
        return it->second;
    PieceGrid grid;
    QString wide;
    const QStringView text = lines_.lineView(line).utf16(wide);
    grid.starts = pieceStarts(text);
    const size_t count = grid.starts.size();
    grid.x.reserve(count + 1);
    qreal x = 0;
    for (size_t k = 0; k < count; ++k) {
        grid.x.push_back(x);
        const int start = grid.starts[k];
        const int end = k + 1 < count ? grid.starts[k + 1] : int(text.size());
        x += pieceWidth(text.mid(start, end - start), x);
    }
    grid.x.push_back(x);
    return pieceGrids_.emplace(line, std::move(grid)).first->second;
}

std::vector<Span> PlainTextView::spansOf(int line, const Piece& pc) const {
    QString wide;
    if (!isLong(line))
        return scan_(lines_.lineView(line).utf16(wide));
    const PieceGrid& grid = pieceGrid(line);
    if (!grid.spans) {
        std::vector<Span> all = scan_(lines_.lineView(line).utf16(wide));
        std::sort(all.begin(), all.end(),
                  [](const Span& a, const Span& b) { return a.start < b.start; });
        pieceGrids_.at(line).spans = std::move(all);
    }
    const std::vector<Span>& all = *grid.spans;
    const int end = pc.start + pc.length;
    std::vector<Span> shown;
    auto it = std::partition_point(all.begin(), all.end(),
                                   [&](const Span& s) { return s.start + s.length <= pc.start; });
    for (; it != all.end() && it->start < end; ++it) {
        const int from = std::max(it->start, pc.start);
        const int to = std::min(it->start + it->length, end);
        if (to > from)
            shown.push_back({from - pc.start, to - from, it->kind});
    }
    return shown;
}

PlainTextView::Piece PlainTextView::piece(int line, int k) const {
    if (!isLong(line))
        return {0, lines_.lineLength(line), 0, 0};
    const int start = pieceStart(line, k);
    const int end = k + 1 < pieceCount(line) ? pieceStart(line, k + 1) : lines_.lineLength(line);
    const PieceGrid& grid = pieceGrid(line);
    const qreal x = grid.x[size_t(k)];
    return {start, end - start, x, grid.x[size_t(k) + 1] - x};
}

int PlainTextView::pieceAtX(int line, qreal x) const {
    if (!isLong(line))
        return 0;
    // The last piece that starts at or before x.
    const std::vector<qreal>& starts = pieceGrid(line).x;
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, x);
    return std::max(0, int(after - starts.begin()) - 1);
}

}  // namespace velmora::textview

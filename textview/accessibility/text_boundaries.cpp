#include "textview/accessibility/text_boundaries.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace velmora::textview {

namespace {

QTextBoundaryFinder::BoundaryType finderType(TextUnit unit) {
    switch (unit) {
        case TextUnit::Word:
            return QTextBoundaryFinder::Word;
        case TextUnit::Sentence:
            return QTextBoundaryFinder::Sentence;
        case TextUnit::Character:
            break;
    }
    return QTextBoundaryFinder::Grapheme;
}

// Every grapheme and sentence boundary starts a unit; of word boundaries only those before a
// word do, and the window's start.
bool startsUnit(const QTextBoundaryFinder& finder, TextUnit unit) {
    if (finder.position() == 0)
        return true;
    if (!finder.isAtBoundary())
        return false;
    return unit != TextUnit::Word || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
}

// Each step moves strictly towards an end of the window, where the loops stop.
qsizetype startAtOrBefore(QTextBoundaryFinder& finder, qsizetype at, TextUnit unit) {
    finder.setPosition(at);
    qsizetype p = at;
    while (p > 0 && !startsUnit(finder, unit)) p = finder.toPreviousBoundary();
    return std::max<qsizetype>(p, 0);
}

qsizetype startAfter(QTextBoundaryFinder& finder, qsizetype at, qsizetype size, TextUnit unit) {
    finder.setPosition(at);
    qsizetype p = at;
    do {
        p = finder.toNextBoundary();
    } while (p > at && p < size && !startsUnit(finder, unit));
    return p <= at ? size : p;
}

}  // namespace

ColumnSpan unitAt(QStringView line, int column, TextUnit unit) {
    const int size = int(line.size());
    column = std::clamp(column, 0, size);
    if (size == 0 || (unit == TextUnit::Character && column == size))
        return {column, column};
    const int probe = column == size ? size - 1 : column;
    int from = std::max(0, probe - kBoundaryWindow);
    int to = std::min(size, probe + kBoundaryWindow + 1);
    // A window edge never splits a surrogate pair.
    if (from > 0 && line[from].isLowSurrogate())
        --from;
    if (to < size && line[to].isLowSurrogate())
        ++to;
    const QStringView window = line.sliced(from, to - from);
    QTextBoundaryFinder finder(finderType(unit), window);
    const qsizetype at = probe - from;
    const qsizetype start = startAtOrBefore(finder, at, unit);
    const qsizetype end = startAfter(finder, at, window.size(), unit);
    return {from + int(start), from + int(end)};
}

}  // namespace velmora::textview

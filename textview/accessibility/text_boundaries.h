// The character, word or sentence around a column of one line, found in a window of the line
// around the column, so that a query costs the same on a line of ten characters as on one of
// a hundred million.
#pragma once

#include <QStringView>

namespace velmora::textview {

enum class TextUnit { Character, Word, Sentence };

// Columns [start, end) of a line.
struct ColumnSpan {
    int start = 0;
    int end = 0;
    friend bool operator==(ColumnSpan, ColumnSpan) = default;
};

// The unit holding `column` (0 <= column <= line.size()); at the line's end, the unit ending
// there, empty for an empty line. A word runs from its start to the next word's start, so the
// spaces and marks after it are its own; what precedes a line's first word is a unit of its own.
// Units longer than the window are cut at its edges.
ColumnSpan unitAt(QStringView line, int column, TextUnit unit);

// Characters looked at on each side of the column.
inline constexpr int kBoundaryWindow = 4096;

}  // namespace velmora::textview

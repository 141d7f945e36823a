// The cursor and the selection of a PlainTextView as offsets into its text joined by LF, the
// way assistive tools count.
#pragma once

#include <algorithm>

#include "textview/view/plain_text_view.h"

namespace velmora::textview {

// Offsets [start, end).
struct OffsetRange {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(OffsetRange, OffsetRange) = default;
};

inline TextPos cursorOf(const PlainTextView& view) {
    return {view.cursorLine(), view.cursorColumn()};
}

inline OffsetRange selectionOf(const PlainTextView& view) {
    const TextLines& lines = view.textLines();
    const TextPos a = view.anchor();
    const TextPos c = cursorOf(view);
    return {lines.offsetOf(std::min(a, c)), lines.offsetOf(std::max(a, c))};
}

}  // namespace velmora::textview

// The colouring interface of the text view: the spans of one line, each of a kind that the view
// paints in its own format, found by a scanner of that line alone, so that any line can be
// coloured without reading the others.
#pragma once

#include <QStringView>
#include <vector>

namespace velmora::textview {

enum class SpanKind { Section, Key, Comment, Tag, Declaration, Text };
inline constexpr int kSpanKindCount = 6;

struct Span {
    int start;
    int length;
    SpanKind kind;
};

// The spans of one line.
using Scanner = std::vector<Span> (*)(QStringView line);

}  // namespace velmora::textview

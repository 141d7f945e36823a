// What the two views colour: the spans of one line of an INI file or of an XML document, found
// by a scan of that line alone, so that any line can be coloured without reading the others.
#pragma once

#include <QStringView>
#include <vector>

namespace velmora::window {

enum class SpanKind { Section, Key, Comment, Tag, Declaration, Text };
inline constexpr int kSpanKindCount = 6;

struct Span {
    int start;
    int length;
    SpanKind kind;
};

// Section headers (the brackets and the name), key names, and comment lines, by the rules the
// conversion reads them with.
std::vector<Span> iniSpans(QStringView line);

// Tags, the declaration and other processing instructions, comments, and the text between tags.
std::vector<Span> xmlSpans(QStringView line);

}  // namespace velmora::window

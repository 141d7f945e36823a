// What the two views colour: the spans of one line of an INI file or of an XML document, as the
// text view's scanners, each reading its line alone.
#pragma once

#include <QStringView>
#include <vector>

#include "textview/colouring/spans.h"

namespace velmora::window {

using textview::Span;
using textview::SpanKind;

// Section headers (the brackets and the name), key names, and comment lines, by the rules the
// conversion reads them with.
std::vector<Span> iniSpans(QStringView line);

// Tags, the declaration and other processing instructions, comments, and the text between tags.
std::vector<Span> xmlSpans(QStringView line);

}  // namespace velmora::window

// The look of each kind of span, taken from the view's palette so that the colours stay
// readable on light and dark backgrounds alike.
#pragma once

#include <QColor>
#include <QPalette>
#include <QTextCharFormat>
#include <array>

#include "textview/colouring/spans.h"

namespace velmora::textview {

class HighlightFormats {
  public:
    explicit HighlightFormats(const QPalette& palette);
    const QTextCharFormat& of(SpanKind kind) const { return formats_[int(kind)]; }

  private:
    std::array<QTextCharFormat, kSpanKindCount> formats_;
};

// The contrast ratio of two colours as readability guidelines count it: 1 (none) to 21.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace velmora::textview

/*
 * Turns a view's palette into one text format for each kind of span. Each colour is tried in small
 * steps against the palette's base colour until their contrast ratio reaches a limit, 4.5 for
 * accents and 3 for muted text. The formats are worked out once, at construction, so a changed
 * palette needs a new object.
 */
#include "textview/colouring/highlight_formats.h"

#include <cmath>

namespace velmora::textview {

namespace {

constexpr double kAccentContrast = 4.5;  // what body text needs
constexpr double kMutedContrast = 3.0;   // enough for comments and the declaration

double channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

bool isDark(const QPalette& p) {
    return luminance(p.color(QPalette::Base)) < luminance(p.color(QPalette::Text));
}

// A colour of the hue, its lightness moved away from the background until it reads well.
QColor accent(double hue, const QPalette& p) {
    const QColor base = p.color(QPalette::Base);
    const bool dark = isDark(p);
    QColor c;
    // On a dark base the lightness climbs from 0.62 to about 0.98, on a light one it falls from
    // 0.42 to about 0.02. If no step reaches the limit, the last colour tried is returned.
    for (double l = dark ? 0.62 : 0.42; l >= 0.0 && l <= 1.0; l += dark ? 0.04 : -0.04) {
        c = QColor::fromHslF(float(hue), 0.7f, float(l));
        if (contrastRatio(c, base) >= kAccentContrast)
            break;
    }
    return c;
}

// The text colour drawn towards the background, as far as it still reads.
QColor muted(const QPalette& p) {
    const QColor text = p.color(QPalette::Text);
    const QColor base = p.color(QPalette::Base);
    // t is the background's share, tried from 45% downwards, so the first colour to pass is the
    // faintest of those tried.
    for (double t = 0.45; t > 0; t -= 0.05) {
        QColor c = QColor::fromRgbF(float(text.redF() + (base.redF() - text.redF()) * t),
                                    float(text.greenF() + (base.greenF() - text.greenF()) * t),
                                    float(text.blueF() + (base.blueF() - text.blueF()) * t));
        if (contrastRatio(c, base) >= kMutedContrast)
            return c;
    }
    return text;
}

QTextCharFormat coloured(const QColor& c) {
    QTextCharFormat f;
    f.setForeground(c);
    return f;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    double la = luminance(a);
    double lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter: white and
    // black give 1.05 / 0.05 = 21, equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

HighlightFormats::HighlightFormats(const QPalette& palette) {
    auto set = [this](SpanKind kind, QTextCharFormat f) { formats_[int(kind)] = std::move(f); };
    QTextCharFormat section = coloured(accent(0.6, palette));
    section.setFontWeight(QFont::Bold);
    set(SpanKind::Section, section);
    set(SpanKind::Key, coloured(accent(0.8, palette)));
    QTextCharFormat comment = coloured(muted(palette));
    comment.setFontItalic(true);
    set(SpanKind::Comment, comment);
    set(SpanKind::Tag, coloured(accent(0.6, palette)));
    set(SpanKind::Declaration, coloured(muted(palette)));
    set(SpanKind::Text, coloured(accent(0.03, palette)));
}

}  // namespace velmora::textview

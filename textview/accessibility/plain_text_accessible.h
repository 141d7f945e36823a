// What assistive tools see of a PlainTextView: its text, cursor and selection, by offsets into
// the text joined by LF, editing through the same steps as the keyboard, and the events that
// tell them what changed. Events cost nothing while no assistive tool listens.
#pragma once

#include <QString>
#include <QStringView>

class QAccessibleEvent;

#include "textview/buffer/text_lines.h"

namespace velmora::textview {

class PlainTextView;

// Makes Qt's accessibility use the view's interface and has the view's cursor and selection
// changes reported.
void installPlainTextAccessibility(PlainTextView& view);

// Has the view's cursor and selection changes reported; part of installPlainTextAccessibility.
void watchAccessibleEvents(PlainTextView& view);

// `removed` at `at` became `inserted`; the lines already hold the new text. An event carries
// the start of a long text only.
void notifyTextReplaced(PlainTextView& view, TextPos at, QStringView removed, QStringView inserted);

// The start of the view's text, as long as an event carries at most: what its accessible value
// gives, so that a tool asking it is not handed a copy of gigabytes. The text interface reads
// any part.
QString accessibleTextStart(const PlainTextView& view);

// The start of the text before the view replaces it whole, for notifyTextReset; null while no
// assistive tool listens, when nothing is copied.
QString accessibleTextBeforeReset(const PlainTextView& view);
// The whole text was replaced; `before` is what accessibleTextBeforeReset gave.
void notifyTextReset(PlainTextView& view, const QString& before);

// Where the view's events go instead of to Qt's accessibility, which takes them only while a
// platform bridge has turned it on: tests run without one.
using AccessibleEventSink = void (*)(QAccessibleEvent*);
void sendAccessibleEventsTo(PlainTextView& view, AccessibleEventSink sink);

}  // namespace velmora::textview

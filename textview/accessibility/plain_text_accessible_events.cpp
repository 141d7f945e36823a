#include "textview/accessibility/plain_text_accessible.h"

#include <QAccessible>
#include <algorithm>

#include "textview/accessibility/plain_text_offsets.h"
#include "textview/view/plain_text_view.h"

namespace velmora::textview {

namespace {

using Range = OffsetRange;

// What an event carries of a text at most: a tool told of more reads the text it needs, and a
// text of gigabytes is not copied to be told of.
constexpr qsizetype kEventTextUnits = qsizetype{32} * 1024;  // 64 KiB

// The start of text, a pair not cut in two.
QString excerpt(QStringView text) {
    if (text.size() > kEventTextUnits)
        text = text.left(text[kEventTextUnits - 1].isHighSurrogate() ? kEventTextUnits - 1
                                                                     : kEventTextUnits);
    return text.toString();
}

// Sends the cursor and selection events, each only when what it reports changed since it was
// last sent, a selection of nothing being none, wherever the cursor is; forgets what it sent
// while no assistive tool listens.
class EventSender : public QObject {
    Q_OBJECT

  public:
    explicit EventSender(PlainTextView& view) : QObject(&view), view_(view) {
        connect(&view, &PlainTextView::cursorPositionChanged, this, &EventSender::cursorMoved);
        connect(&view, &PlainTextView::selectionChanged, this, &EventSender::selectionChanged);
    }

    void setSink(AccessibleEventSink sink) { sink_ = sink; }
    void deliver(QAccessibleEvent& event) {
        if (sink_)
            sink_(&event);
        else
            QAccessible::updateAccessibility(&event);
    }
    bool listening() {
        if (sink_ || QAccessible::isActive())
            return true;
        caret_ = -1;
        selection_ = kNone;
        return false;
    }

    // The text was replaced: the cursor is told again, and a selection that was is gone.
    void textReset() {
        caret_ = -1;
        if (selection_ != kNone)
            send(kNone, 0);
    }

  private slots:
    void cursorMoved() {
        if (!listening())
            return;
        const qsizetype caret = view_.textLines().offsetOf(cursorOf(view_));
        if (caret == caret_)
            return;
        caret_ = caret;
        QAccessibleTextCursorEvent event(&view_, int(caret));
        deliver(event);
    }

    void selectionChanged() {
        if (!listening())
            return;
        const Range r = view_.hasSelection() ? selectionOf(view_) : kNone;
        if (r != selection_)
            send(r, view_.textLines().offsetOf(cursorOf(view_)));
    }

  private:
    static constexpr Range kNone{-1, -1};

    // None is told as an empty range at the cursor.
    void send(Range r, qsizetype caret) {
        selection_ = r;
        if (r == kNone)
            r = {caret, caret};
        QAccessibleTextSelectionEvent event(&view_, int(r.start), int(r.end));
        event.setCursorPosition(int(caret));
        deliver(event);
    }

    PlainTextView& view_;
    AccessibleEventSink sink_ = nullptr;
    qsizetype caret_ = -1;
    Range selection_ = kNone;
};

EventSender* senderOf(const PlainTextView& view) {
    return view.findChild<EventSender*>(QString(), Qt::FindDirectChildrenOnly);
}

bool listening(const PlainTextView& view) {
    EventSender* sender = senderOf(view);
    return sender ? sender->listening() : QAccessible::isActive();
}

void deliver(PlainTextView& view, QAccessibleEvent& event) {
    if (EventSender* sender = senderOf(view))
        sender->deliver(event);
    else
        QAccessible::updateAccessibility(&event);
}

}  // namespace

void watchAccessibleEvents(PlainTextView& view) {
    // Owned by the view, as its child.
    new EventSender(view);
}

void notifyTextReplaced(PlainTextView& view, TextPos at, QStringView removed,
                        QStringView inserted) {
    if ((removed.isEmpty() && inserted.isEmpty()) || !listening(view))
        return;
    const int offset = int(view.textLines().offsetOf(at));
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(&view, offset, excerpt(inserted));
        deliver(view, event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(&view, offset, excerpt(removed));
        deliver(view, event);
    } else {
        QAccessibleTextUpdateEvent event(&view, offset, excerpt(removed), excerpt(inserted));
        deliver(view, event);
    }
}

QString accessibleTextStart(const PlainTextView& view) {
    // One unit more than an event carries, so that excerpt tells a pair cut at its end; the rest
    // of the text is not joined.
    const TextLines& lines = view.textLines();
    const qsizetype n = std::min(lines.characterCount(), kEventTextUnits + 1);
    return excerpt(lines.text({}, lines.positionAt(n)));
}

QString accessibleTextBeforeReset(const PlainTextView& view) {
    return listening(view) ? accessibleTextStart(view) : QString();
}

void notifyTextReset(PlainTextView& view, const QString& before) {
    if (!listening(view))
        return;
    notifyTextReplaced(view, {}, before, accessibleTextStart(view));
    if (EventSender* sender = senderOf(view))
        sender->textReset();
}

void sendAccessibleEventsTo(PlainTextView& view, AccessibleEventSink sink) {
    if (EventSender* sender = senderOf(view))
        sender->setSink(sink);
}

}  // namespace velmora::textview

#include "plain_text_accessible_events.moc"

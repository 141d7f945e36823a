#include "window/text_view.h"

#include <functional>

#include "textview/view/plain_text_view.h"

namespace velmora::window {

namespace {

// The length of the common start of a and b that ends between two characters.
qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i]) ++i;
    if (i > 0 && i < n && a[i - 1].isHighSurrogate())
        --i;
    return i;
}

// The same for the common end, not reaching into the first `taken` units of either.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype taken) {
    const qsizetype n = std::min(a.size(), b.size()) - taken;
    qsizetype i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    if (i > 0 && i < n && a[a.size() - i].isLowSurrogate())
        --i;
    return i;
}

}  // namespace

std::string viewText(const PlainTextView& view) {
    return view.toUtf8();
}

namespace {

std::string_view withoutByteOrderMark(std::string_view utf8) {
    if (utf8.starts_with("\xEF\xBB\xBF"))
        utf8.remove_prefix(3);
    return utf8;
}

}  // namespace

bool isEmpty(const PlainTextView& view) {
    return view.lineCount() == 0 || (view.lineCount() == 1 && view.lineView(0).isEmpty());
}

void replaceViewText(PlainTextView& view, std::string_view utf8) {
    // As the view would hold it: LF breaks, without a leading byte order mark.
    utf8 = withoutByteOrderMark(utf8);
    // Nothing to go back to: the text goes straight into the view, with no copy kept for undo.
    if (isEmpty(view)) {
        view.setText(utf8);
        return;
    }
    const QString next =
        textview::withLfBreaks(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    const QString now = view.toPlainText();
    const qsizetype prefix = commonPrefix(now, next);
    const qsizetype suffix = commonSuffix(now, next, prefix);
    const textview::TextLines& lines = view.textLines();
    view.replaceRanges({{lines.positionAt(prefix), lines.positionAt(now.size() - suffix),
                         next.sliced(prefix, next.size() - suffix - prefix)}});
}

TextStamp TextStamp::of(std::string_view text) {
    return {text.size(), std::hash<std::string_view>{}(text)};
}

void PlainTextXmlView::readText(const std::function<void(const std::string&)>& use) const {
    if (pending_)
        use(*pending_);
    else
        use(viewText(view_));
}

void DetachedXmlView::readText(const std::function<void(const std::string&)>& use) const {
    use(pending_ ? *pending_ : std::string());
}

std::optional<QString> textBeforeChange(const PlainTextView& view) {
    if (isEmpty(view))
        return std::nullopt;
    return view.toPlainText();
}

ReadyText readyFor(const std::optional<QString>& viewNow, std::string utf8) {
    ReadyText out;
    if (!viewNow) {
        textview::TextLinesBuilder builder;
        builder.append(withoutByteOrderMark(utf8));
        utf8 = {};
        out.lines = std::move(builder).finish();
        out.stamp = TextStamp::of(out.lines->toUtf8());
        return out;
    }
    const QString& now = *viewNow;
    const std::string_view bytes = withoutByteOrderMark(utf8);
    QString next = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Each copy goes as soon as the next is made: these are whole documents.
    utf8 = {};
    next = textview::withLfBreaks(std::move(next));
    {
        const QByteArray shown = next.toUtf8();
        out.stamp = TextStamp::of(std::string_view(shown.constData(), size_t(shown.size())));
    }
    const qsizetype prefix = commonPrefix(now, next);
    const qsizetype suffix = commonSuffix(now, next, prefix);
    out.change =
        ViewChange{prefix, now.size() - suffix, next.sliced(prefix, next.size() - suffix - prefix)};
    return out;
}

TextStamp showReady(PlainTextView& view, ReadyText ready) {
    if (ready.lines) {
        view.adoptText(std::move(*ready.lines));
    } else {
        const textview::TextLines& lines = view.textLines();
        view.replaceRanges({{lines.positionAt(ready.change->from),
                             lines.positionAt(ready.change->to), std::move(ready.change->text)}});
    }
    return ready.stamp;
}

std::optional<std::string> PlainTextXmlView::commit() {
    if (pending_)
        replaceViewText(view_, *pending_);
    return std::exchange(pending_, std::nullopt);
}

}  // namespace velmora::window

// The text of the two multi-line views, and the XML view as the core's formatting sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QString>

#include "formatting/xml_view.h"
#include "textview/buffer/text_lines.h"

namespace velmora::textview {
class PlainTextView;
}

namespace velmora::window {

using textview::PlainTextView;

// The view's text exactly as the user sees it, its lines ended by LF.
std::string viewText(const PlainTextView& view);

// Puts the text (lines ended by CR LF, LF or CR) in place of the view's whole text as one step of
// its history, so that undo brings the old text back; only the part that differs is replaced.
void replaceViewText(PlainTextView& view, std::string_view utf8);

// A text told from another without keeping a copy of it: an edit undone, or typed back, is the
// same text again.
struct TextStamp {
    size_t size = 0;
    size_t hash = 0;

    static TextStamp of(std::string_view text);
    bool operator==(const TextStamp&) const = default;
};

// The XML view as one command sees it: what the command puts there reaches the widget once, at
// commit(), so a large document is split into lines once and not for every step.
class PlainTextXmlView : public velmora::formatting::XmlView {
  public:
    explicit PlainTextXmlView(PlainTextView& view) : view_(view) {}

    std::string text() const override { return pending_ ? *pending_ : viewText(view_); }
    void setText(std::string text) override { pending_ = std::move(text); }
    // The text set and not yet shown is lent as it is, without a copy of a large document.
    void readText(const std::function<void(const std::string&)>& use) const override;
    // Shows the text last set, if any, in the widget as one step of its history, and hands it
    // back.
    std::optional<std::string> commit();

  private:
    PlainTextView& view_;
    std::optional<std::string> pending_;
};

// The XML view as a command's work sees it on the worker thread, away from the widget: it
// holds what the work sets there, for the window to show once the work is done.
class DetachedXmlView : public velmora::formatting::XmlView {
  public:
    std::string text() const override { return pending_.value_or(std::string()); }
    void setText(std::string text) override { pending_ = std::move(text); }
    void readText(const std::function<void(const std::string&)>& use) const override;
    // The text last set, if any.
    std::optional<std::string> take() { return std::exchange(pending_, std::nullopt); }

  private:
    std::optional<std::string> pending_;
};

// Whether the view holds no text at all.
bool isEmpty(const PlainTextView& view);

// A text made ready on the worker for the XML view, as replaceViewText would put it there:
// into an empty view as its lines, to be adopted; else as the part that differs from the view's
// text, to replace as one step of the view's history.
struct ViewChange {
    qsizetype from = 0, to = 0;  // UTF-16 offsets in the view's text
    QString text;
};
struct ReadyText {
    std::optional<textview::TextLines> lines;
    std::optional<ViewChange> change;
    TextStamp stamp;  // what viewText gives once it is shown
};
// viewNow: the view's text, or none when the view is empty.
ReadyText readyFor(const std::optional<QString>& viewNow, std::string utf8);
// The view's text as readyFor takes it, on the GUI thread.
std::optional<QString> textBeforeChange(const PlainTextView& view);
// Shows it; the view must hold the text it was made ready for. What viewText then gives.
TextStamp showReady(PlainTextView& view, ReadyText ready);

}  // namespace velmora::window

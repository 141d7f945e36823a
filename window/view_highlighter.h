// Colours a text view's lines as they are painted. Only the lines on screen are scanned, so a
// view holding a million lines costs no more to fill or edit than a plain one.
#pragma once

#include <QObject>
#include <QStringView>
#include <optional>
#include <vector>

#include "window/highlight_formats.h"
#include "window/highlight_spans.h"

class QPlainTextEdit;
class QRect;
class QTextBlock;

namespace velmora::window {

class ViewHighlighter : public QObject {
    Q_OBJECT

  public:
    using Scanner = std::vector<Span> (*)(QStringView line);

    // Belongs to the view and colours it until either goes.
    ViewHighlighter(QPlainTextEdit* view, Scanner scan);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Colours the lines that meet area of the view's viewport.
    void highlight(const QRect& area);
    void highlightBlock(const QTextBlock& block, const HighlightFormats& formats);
    const HighlightFormats& formats();

    QPlainTextEdit* view_;
    QObject* viewport_;
    Scanner scan_;
    QPalette palette_;  // that formats_ were made from
    std::optional<HighlightFormats> formats_;
};

}  // namespace velmora::window

#include "window/text_view.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace velmora::window {

std::string viewText(const QPlainTextEdit& view) {
    // The raw text, as plain text turns no-break spaces into spaces; only its block separators
    // stand for line ends.
    QString text = view.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text.toStdString();
}

void PlainTextXmlView::commit() {
    if (!pending_)
        return;
    view_.setPlainText(QString::fromStdString(*pending_));
    pending_.reset();
}

}  // namespace velmora::window

// Open INI File and Convert in the window on one INI file, with the views' colouring as built,
// without it, or with a conventional highlighter that colours every line; one way per run.
// Usage: QT_QPA_PLATFORM=offscreen highlight_bench painted|plain|every-line INI
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextLayout>
#include <cstdio>
#include <cstring>
#include <vector>

#include "textview/colouring/highlight_formats.h"
#include "textview/view/plain_text_view.h"
#include "window/frmMain.h"
#include "window/highlight_spans.h"
#include "window/scripted_dialogs.h"

namespace {

using velmora::textview::HighlightFormats;
using velmora::textview::PlainTextView;

// Colours every line whenever the text changes, and keeps the colours of all of them: what the
// painted colouring is measured against.
class EveryLineHighlighter : public QObject {
  public:
    EveryLineHighlighter(PlainTextView* view, PlainTextView::Scanner scan)
        : QObject(view), view_(view), scan_(scan), formats_(view->palette()) {
        connect(view, &PlainTextView::textChanged, this, &EveryLineHighlighter::colourAll);
    }

  private:
    void colourAll() {
        ranges_.assign(size_t(view_->lineCount()), {});
        for (int i = 0; i < view_->lineCount(); ++i)
            for (const auto& s : scan_(view_->line(i)))
                ranges_[size_t(i)].append({s.start, s.length, formats_.of(s.kind)});
    }

    PlainTextView* view_;
    PlainTextView::Scanner scan_;
    HighlightFormats formats_;
    std::vector<QList<QTextLayout::FormatRange>> ranges_;
};

void replaceColouring(PlainTextView* view, const char* mode, PlainTextView::Scanner scan) {
    if (std::strcmp(mode, "painted") == 0)
        return;
    view->setHighlighter(nullptr);
    if (std::strcmp(mode, "every-line") == 0)
        new EveryLineHighlighter(view, scan);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: highlight_bench painted|plain|every-line INI\n");
        return 2;
    }
    velmora::test::ScriptedDialogs dialogs;
    velmora::window::frmMain window(dialogs, QCoreApplication::applicationDirPath().toStdString());
    auto* ini = window.findChild<PlainTextView*>("txtINIFile");
    auto* xml = window.findChild<PlainTextView*>("txtXMLFile");
    replaceColouring(ini, argv[1], velmora::window::iniSpans);
    replaceColouring(xml, argv[1], velmora::window::xmlSpans);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    dialogs.answers.push_back(velmora::test::ScriptedDialogs::choose(argv[2]));
    window.findChild<QPushButton*>("cmdOpen")->click();
    window.findChild<QPushButton*>("cmdConvert")->click();
    QCoreApplication::processEvents();
    ini->viewport()->repaint();
    xml->viewport()->repaint();
    std::printf("%.3f\n", timer.nsecsElapsed() / 1e9);
    return dialogs.messages.empty() && !window.xmlPath().empty() ? 0 : 1;
}

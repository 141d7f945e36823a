// Open INI File and Convert in the window on one INI file, with the views' colouring as built,
// without it, or with a conventional highlighter that colours every line; one way per run.
// Usage: QT_QPA_PLATFORM=offscreen highlight_bench painted|plain|every-line INI
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSyntaxHighlighter>
#include <cstdio>
#include <cstring>

#include "window/frmMain.h"
#include "window/highlight_formats.h"
#include "window/highlight_spans.h"
#include "window/scripted_dialogs.h"
#include "window/view_highlighter.h"

namespace {

using velmora::window::HighlightFormats;
using velmora::window::ViewHighlighter;

// Colours every line whenever the text changes: what the painted colouring is measured against.
class EveryLineHighlighter : public QSyntaxHighlighter {
  public:
    EveryLineHighlighter(QPlainTextEdit* view, ViewHighlighter::Scanner scan)
        : QSyntaxHighlighter(view->document()), scan_(scan), formats_(view->palette()) {}

  protected:
    void highlightBlock(const QString& text) override {
        for (const auto& s : scan_(text)) setFormat(s.start, s.length, formats_.of(s.kind));
    }

  private:
    ViewHighlighter::Scanner scan_;
    HighlightFormats formats_;
};

void replaceColouring(QPlainTextEdit* view, const char* mode, ViewHighlighter::Scanner scan) {
    if (std::strcmp(mode, "painted") == 0)
        return;
    qDeleteAll(view->findChildren<ViewHighlighter*>());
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
    auto* ini = window.findChild<QPlainTextEdit*>("txtINIFile");
    auto* xml = window.findChild<QPlainTextEdit*>("txtXMLFile");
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

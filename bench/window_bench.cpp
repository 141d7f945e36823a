// Open INI File and Convert in the window, as a user does them, on the file named by
// VELMORA_BENCH_INI; and finding the XML view's last line from its top, with and without
// matching case. Run offscreen: QT_QPA_PLATFORM=offscreen window_bench
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "textview/view/plain_text_view.h"
#include "window/frmMain.h"
#include "window/scripted_dialogs.h"

class WindowBench : public QObject {
    Q_OBJECT

    // Open INI File on the file, then Convert, as a user clicks them.
    static void openAndConvertOnce(velmora::window::frmMain& window,
                                   velmora::test::ScriptedDialogs& dialogs, const QByteArray& ini) {
        dialogs.answers.push_back(velmora::test::ScriptedDialogs::choose(ini.toStdString()));
        window.findChild<QPushButton*>("cmdOpen")->click();
        window.findChild<QPushButton*>("cmdConvert")->click();
        QCoreApplication::processEvents();
    }

  private slots:
    void openAndConvert() {
        QByteArray ini = qgetenv("VELMORA_BENCH_INI");
        if (ini.isEmpty())
            QSKIP("set VELMORA_BENCH_INI to an INI file");
        velmora::test::ScriptedDialogs dialogs;
        velmora::window::frmMain window(dialogs,
                                        QCoreApplication::applicationDirPath().toStdString());
        window.show();
        QBENCHMARK {
            openAndConvertOnce(window, dialogs, ini);
        }
        QVERIFY(dialogs.messages.empty());
        QVERIFY(!window.xmlPath().empty());
    }

    void findTheLastLine_data() {
        QTest::addColumn<bool>("matchCase");
        QTest::newRow("match case") << true;
        QTest::newRow("any case") << false;
    }
    void findTheLastLine() {
        QFETCH(bool, matchCase);
        QByteArray ini = qgetenv("VELMORA_BENCH_INI");
        if (ini.isEmpty())
            QSKIP("set VELMORA_BENCH_INI to an INI file");
        velmora::test::ScriptedDialogs dialogs;
        velmora::window::frmMain window(dialogs,
                                        QCoreApplication::applicationDirPath().toStdString());
        window.show();
        openAndConvertOnce(window, dialogs, ini);
        auto* view = window.findChild<velmora::textview::PlainTextView*>("txtXMLFile");
        // The last line that is not empty; it is found only there.
        int last = view->lineCount() - 1;
        while (last > 0 && view->line(last).trimmed().isEmpty()) --last;
        const QString needle = view->line(last).trimmed();
        const auto cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        qInfo("%d lines; looking for %s", view->lineCount(), qPrintable(needle));
        QBENCHMARK {
            view->setCursorPosition(0, 0);
            QCOMPARE(view->findText(needle, velmora::textview::FindDirection::Forward, cs),
                     velmora::textview::FindOutcome::Found);
        }
        QCOMPARE(view->cursorLine(), last);
    }
};

// Started as the program starts.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WindowBench bench;
    return QTest::qExec(&bench, argc, argv);
}
#include "window_bench.moc"

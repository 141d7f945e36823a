// Open INI File and Convert in the window, as a user does them, on the file named by
// VELMORA_BENCH_INI. Run offscreen: QT_QPA_PLATFORM=offscreen window_bench
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "window/frmMain.h"
#include "window/scripted_dialogs.h"

class WindowBench : public QObject {
    Q_OBJECT

  private slots:
    void openAndConvert() {
        QByteArray ini = qgetenv("VELMORA_BENCH_INI");
        if (ini.isEmpty())
            QSKIP("set VELMORA_BENCH_INI to an INI file");
        velmora::test::ScriptedDialogs dialogs;
        velmora::window::frmMain window(dialogs,
                                        QCoreApplication::applicationDirPath().toStdString());
        window.show();
        auto* convert = window.findChild<QPushButton*>("cmdConvert");
        auto* open = window.findChild<QPushButton*>("cmdOpen");
        QBENCHMARK {
            dialogs.answers.push_back(velmora::test::ScriptedDialogs::choose(ini.toStdString()));
            open->click();
            convert->click();
            QCoreApplication::processEvents();
        }
        QVERIFY(dialogs.messages.empty());
        QVERIFY(!window.xmlPath().empty());
    }
};

// Started as the program starts.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WindowBench bench;
    return QTest::qExec(&bench, argc, argv);
}
#include "window_bench.moc"

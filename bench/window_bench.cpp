// Open INI File and Convert in the window, as a user does them, on the file named by
// VELMORA_BENCH_INI; how long the window stays away from its event loop meanwhile; how soon
// Cancel ends a Convert; and finding the XML view's last line from its top, with and without
// matching case. Run offscreen: QT_QPA_PLATFORM=offscreen window_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>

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

    // The longest time between two ticks of a 10 ms timer while work runs: how long the window
    // stayed away from its event loop, unable to repaint or answer.
    class StallMeter {
      public:
        StallMeter() {
            QObject::connect(&timer_, &QTimer::timeout,
                             [this] { longest_ = std::max(longest_, clock_.restart()); });
        }
        // The longest stall while work runs, in seconds.
        double during(const std::function<void()>& work) {
            longest_ = 0;
            timer_.start(10);
            clock_.start();
            work();
            // The stall that ends only once the work has returned counts too.
            QCoreApplication::processEvents();
            longest_ = std::max(longest_, clock_.elapsed());
            timer_.stop();
            return double(longest_) / 1000;
        }

      private:
        QTimer timer_;
        QElapsedTimer clock_;
        qint64 longest_ = 0;
    };

  private slots:
    // Frozen time: Open INI File, Convert into the empty XML view, then Convert again over it.
    void stalls() {
        QByteArray ini = qgetenv("VELMORA_BENCH_INI");
        if (ini.isEmpty())
            QSKIP("set VELMORA_BENCH_INI to an INI file");
        velmora::test::ScriptedDialogs dialogs;
        velmora::window::frmMain window(dialogs,
                                        QCoreApplication::applicationDirPath().toStdString());
        window.show();
        QCoreApplication::processEvents();
        StallMeter meter;
        QElapsedTimer wall;
        wall.start();
        const double open = meter.during([&] {
            dialogs.answers.push_back(velmora::test::ScriptedDialogs::choose(ini.toStdString()));
            window.findChild<QPushButton*>("cmdOpen")->click();
        });
        const double openWall = double(wall.restart()) / 1000;
        auto* convert = window.findChild<QPushButton*>("cmdConvert");
        const double first = meter.during([&] { convert->click(); });
        const double firstWall = double(wall.restart()) / 1000;
        const double again = meter.during([&] { convert->click(); });
        const double againWall = double(wall.restart()) / 1000;
        QVERIFY(dialogs.messages.empty());
        qInfo(
            "frozen: open %.3f s of %.3f s, convert %.3f s of %.3f s, convert again %.3f s of "
            "%.3f s",
            open, openWall, first, firstWall, again, againWall);
    }

    // Cancel's latency: a Convert cancelled a while into its work, from the click to the
    // dialog gone, with what the work was doing then.
    void cancelLatency_data() {
        QTest::addColumn<int>("after");  // ms into the Convert
        for (int ms : {400, 1000, 2000, 4000}) QTest::addRow("after %d ms", ms) << ms;
    }
    void cancelLatency() {
        QFETCH(int, after);
        QByteArray ini = qgetenv("VELMORA_BENCH_INI");
        if (ini.isEmpty())
            QSKIP("set VELMORA_BENCH_INI to an INI file");
        velmora::test::ScriptedDialogs dialogs;
        velmora::window::frmMain window(dialogs,
                                        QCoreApplication::applicationDirPath().toStdString());
        window.show();
        dialogs.answers.push_back(velmora::test::ScriptedDialogs::choose(ini.toStdString()));
        window.findChild<QPushButton*>("cmdOpen")->click();
        QElapsedTimer clock;
        qint64 clicked = -1;
        std::string stage;
        dialogs.cancelWhen = [&](const velmora::window::ProgressShown& shown) {
            if (clicked < 0 && clock.elapsed() >= after) {
                clicked = clock.elapsed();
                stage = shown.stage;
            }
            return clicked >= 0;
        };
        clock.start();
        window.findChild<QPushButton*>("cmdConvert")->click();
        const qint64 gone = clock.elapsed();
        if (clicked < 0)
            qInfo("cancel after %d ms: the Convert ended first, at %lld ms", after, gone);
        else
            qInfo("cancel after %d ms (%s): dialog gone %.3f s after the click; converted: %s",
                  after, stage.c_str(), double(gone - clicked) / 1000,
                  window.xmlPath().empty() ? "no" : "yes");
    }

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

// The commands' long work on the worker: the progress dialog once it takes a while, the window
// answering meanwhile, Cancel leaving everything as it was, one command at a time, and failures
// of the work reported as before.
#include <QAccessible>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <new>
#include <thread>

#include "platform/error.h"
#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::platform::Progress;
using velmora::window::ProgressShown;

namespace {

// Every file under the folders, with its bytes.
std::map<std::string, std::string> filesIn(std::initializer_list<fs::path> folders) {
    std::map<std::string, std::string> files;
    for (const fs::path& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[entry.path().string()] = readBytes(entry.path());
    return files;
}

// What a command may change, as the user sees it.
struct WindowState {
    QString iniBox, iniView, xmlView;
    std::string iniPath, xmlPath;
    bool get, set, apply, iniUndo, xmlUndo, iniUnsaved, xmlUnsaved;
    std::map<std::string, std::string> files;

    bool operator==(const WindowState&) const = default;
};

// Holds the work at one step until a stop is asked, or for long enough that a test waiting for
// more fails instead of hanging.
void holdUntilStopped(Progress progress) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!progress.stopRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

class LongWorkTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<ScratchDir>();
        tmpdir = std::make_unique<EnvScope>("TMPDIR", temp->path().c_str());
        dir = std::make_unique<ScratchDir>();
        writeBytes(dir->file("a.ini"), "[A]\nk=1\nj=2\n[B]\nk=3\n");
        writeBytes(dir->file("b.ini"), "[C]\nm=4\n");
        writeBytes(dir->file("out.xml"), "kept\r\n");
        w = std::make_unique<WindowUnderTest>();
        w->open(dir->file("a.ini"));
        w->button("cmdConvert")->click();
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(!w->window.xmlPath().empty());
        // On a loaded machine the first conversion may take long enough to show one.
        w->dialogs.progress.clear();
    }
    void cleanup() {
        w.reset();
        dir.reset();
        tmpdir.reset();
        temp.reset();
    }

    // Held at a step, the work opens the dialog with what it does, and the window goes on
    // running its timers and repainting meanwhile.
    void slowWorkShowsTheDialogAndTheWindowAnswers() {
        std::atomic<bool> held{false};
        w->window.setWorkHook([&](const char* step, Progress progress) {
            if (std::string_view(step) != "Converting the INI file")
                return;
            held = true;
            holdUntilStopped(progress);
            held = false;
        });
        int ticks = 0, paints = 0;
        PaintCounter counter(w->view("txtXMLFile")->viewport(), held, paints);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!held)
                return;
            ++ticks;
            w->view("txtXMLFile")->viewport()->update();
        });
        timer.start(10);
        w->dialogs.cancelWhen = [&](const ProgressShown&) { return ticks >= 3 && paints >= 1; };
        w->button("cmdConvert")->click();
        QCOMPARE(w->dialogs.progress.size(), size_t(1));
        QCOMPARE(w->dialogs.progress[0].command, std::string("Convert"));
        QVERIFY(!w->dialogs.progress[0].shown.empty());
        QCOMPARE(w->dialogs.progress[0].shown[0].stage, std::string("Converting the INI file"));
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QVERIFY2(paints >= 1, qPrintable(QString::number(paints)));
        QVERIFY(w->dialogs.messages.empty());
    }

    void cancelLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        QTest::newRow("Open") << "Open"
                              << "Loading the INI view";
        // The working document is made by then, and must go.
        QTest::newRow("Convert") << "Convert"
                                 << "Loading the XML view";
        QTest::newRow("Set") << "Set"
                             << "Writing the value";
        QTest::newRow("Save Changes") << "Save Changes"
                                      << "Saving the INI file";
        QTest::newRow("Save XML File") << "Save XML File"
                                       << "Saving the XML file";
    }
    void cancelLeavesEverythingAsItWas() {
        QFETCH(QString, command);
        QFETCH(QString, step);
        // Edits in both views, which Save Changes and Save XML File would write.
        w->view("txtINIFile")->setCursorPosition(0, 0);
        w->view("txtINIFile")->insertPlainText("; typed\n");
        w->view("txtXMLFile")->setCursorPosition(0, 0);
        w->view("txtXMLFile")->insertPlainText("<!-- typed -->");
        w->box("txtSection")->setText("A");
        w->box("txtKey")->setText("k");
        w->box("txtValue")->setText("9");
        const WindowState before = state();
        const std::string held = step.toStdString();
        bool reached = false;
        w->window.setWorkHook([&](const char* at, Progress progress) {
            if (at != held)
                return;
            reached = true;
            holdUntilStopped(progress);
        });
        w->dialogs.cancelWhen = [](const ProgressShown&) { return true; };
        runCommand(command);
        QVERIFY(reached);
        QCOMPARE(w->dialogs.progress.size(), size_t(1));
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(w->dialogs.questions.empty());
        const WindowState after = state();
        QCOMPARE(after.files, before.files);
        QVERIFY(after == before);
        // The window goes on as before: the same command, not held, does its work.
        w->window.setWorkHook({});
        w->dialogs.cancelWhen = {};
        runCommand(command);
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(!(state() == before));
    }

    void smallWorkShowsNoDialog() {
        w->box("txtSection")->setText("A");
        w->box("txtKey")->setText("k");
        w->box("txtValue")->setText("5");
        for (const char* command : {"Convert", "Set", "Save XML File", "Open"}) runCommand(command);
        w->view("txtINIFile")->insertPlainText("; typed\n");
        runCommand("Save Changes");
        QVERIFY(w->dialogs.messages.empty());
        QCOMPARE(readBytes(dir->file("out.xml")).substr(0, 5), std::string("<?xml"));
        QCOMPARE(w->dialogs.progress.size(), size_t(0));
    }

    void failureInTheWorkIsReported_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("outOfMemory");
        for (bool oom : {false, true}) {
            const char* kind = oom ? ", out of memory" : ", an error";
            QTest::addRow("Open%s", kind) << "Open"
                                          << "Open INI File" << oom;
            QTest::addRow("Convert%s", kind) << "Convert"
                                             << "Convert" << oom;
            QTest::addRow("Set%s", kind) << "Set"
                                         << "Set" << oom;
            QTest::addRow("Save Changes%s", kind) << "Save Changes"
                                                  << "Save Changes" << oom;
            QTest::addRow("Save XML File%s", kind) << "Save XML File"
                                                   << "Save XML File" << oom;
        }
    }
    void failureInTheWorkIsReported() {
        QFETCH(QString, command);
        QFETCH(QString, source);
        QFETCH(bool, outOfMemory);
        w->view("txtINIFile")->insertPlainText("; typed\n");
        w->box("txtSection")->setText("A");
        w->box("txtKey")->setText("k");
        w->box("txtValue")->setText("9");
        const WindowState before = state();
        w->window.setWorkHook([&](const char*, Progress) {
            if (outOfMemory)
                throw std::bad_alloc();
            throw velmora::Error(75, "Path/File access error");
        });
        runCommand(command);
        if (outOfMemory)
            VERIFY_REPORT_BOX(w->dialogs.messages, velmora::kErrOutOfMemory, source.toStdString(),
                              "Out of memory");
        else
            VERIFY_REPORT_BOX(w->dialogs.messages, 75, source.toStdString(),
                              "Path/File access error");
        QVERIFY(state() == before);
    }

    // While one command works, another, or closing the window, starts nothing.
    void oneCommandAtATime() {
        bool closed = true;
        const size_t fileDialogsBefore = w->dialogs.shown.size();
        size_t fileDialogs = 0;
        w->window.setWorkHook([&](const char* step, Progress progress) {
            if (std::string_view(step) == "Converting the INI file")
                holdUntilStopped(progress);
        });
        bool tried = false;
        w->dialogs.cancelWhen = [&](const ProgressShown&) {
            if (std::exchange(tried, true))
                return true;
            // Once the dialog is open: what reaches the window comes from timers and the
            // event loop, as a drop or a shortcut would.
            w->menuItem("mnuOpen")->trigger();
            w->button("cmdConvert")->click();
            fileDialogs = w->dialogs.shown.size();
            closed = w->window.close();
            return true;
        };
        w->button("cmdConvert")->click();
        QCOMPARE(w->dialogs.progress.size(), size_t(1));
        QCOMPARE(fileDialogs, fileDialogsBefore);
        QVERIFY(!closed);
        QVERIFY(w->window.isVisible());
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(!w->window.working());
    }

  private:
    // Counts the paints of a widget while the work is held.
    class PaintCounter : public QObject {
      public:
        PaintCounter(QWidget* widget, const std::atomic<bool>& held, int& paints)
            : held_(held), paints_(paints) {
            widget->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && held_)
                ++paints_;
            return false;
        }

      private:
        const std::atomic<bool>& held_;
        int& paints_;
    };

    WindowState state() {
        auto* ini = w->view("txtINIFile");
        auto* xml = w->view("txtXMLFile");
        return {w->box("txtINI")->text(),
                ini->toPlainText(),
                xml->toPlainText(),
                w->window.iniPath(),
                w->window.xmlPath(),
                w->button("cmdGet")->isEnabled(),
                w->button("cmdSet")->isEnabled(),
                w->menuItem("mnuApply")->isEnabled(),
                ini->isUndoAvailable(),
                xml->isUndoAvailable(),
                w->window.hasUnsavedIniEdits(),
                w->window.hasUnsavedXmlEdits(),
                filesIn({dir->path(), temp->path()})};
    }

    void runCommand(const QString& command) {
        if (command == "Open") {
            // The edits are the user's to drop.
            w->dialogs.choices.push_back(velmora::window::Choice::Discard);
            w->dialogs.choices.push_back(velmora::window::Choice::Discard);
            w->open(dir->file("b.ini"));
        } else if (command == "Convert") {
            w->dialogs.choices.push_back(velmora::window::Choice::ConvertSaved);
            w->button("cmdConvert")->click();
        } else if (command == "Set") {
            w->button("cmdSet")->click();
        } else if (command == "Save Changes") {
            w->save();
        } else {
            w->dialogs.answers.push_back(ScriptedDialogs::choose(dir->file("out.xml")));
            w->menuItem("mnuSave")->trigger();
        }
        // Questions answered are not what the test looks at; answers left are for no one.
        w->dialogs.questions.clear();
        w->dialogs.choices.clear();
    }

    std::unique_ptr<ScratchDir> temp;
    std::unique_ptr<EnvScope> tmpdir;
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(LongWorkTest)
#include "long_work_test.moc"

// Unsaved edits of the INI view: every way out of them asks first, and each answer does what it
// says; nothing is asked when there is nothing to lose.
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::window::Choice;

namespace {

// Changes the open INI file and then leaves it by Exit, the close button, Open or a drop, checking
// the question asked, the file on disk and the state of the window. init() opens a.ini in a new
// window, edit() turns its k=1 into k=2, and leave() takes one of the ways out, with b.ini as the
// file that Open and a drop lead to. The answer to the question has to be queued before leave(),
// because the question is answered while leave() runs. Further tests cover states in which no
// question may come, and which drops are accepted.
constexpr const char* kQuestion = "The INI file has changes that are not saved. Save them?";

enum class Way { Exit, Close, Open, Drop };
// FailedSave is no button of its own: the user answers Save, but the folder has been moved away,
// so the write fails.
enum class Answer { Save, Discard, Cancel, FailedSave };

// The caller owns the returned object.
QMimeData* filesDropped(const std::string& path) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(qs(path))});
    return data;
}

// Drags the file over the window and drops it there; whether the window took it.
bool drop(QWidget& window, const std::string& path) {
    // Must outlive both events, which hold only a pointer to the data.
    std::unique_ptr<QMimeData> data(filesDropped(path));
    QPoint at(300, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // A window that refuses the drag is sent no drop, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &dropped);
    // The file opens once the drop has ended.
    QCoreApplication::processEvents();
    return dropped.isAccepted();
}

}  // namespace

class UnsavedEditsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir = std::make_unique<ScratchDir>();
        writeBytes(dir->file("a.ini"), "[A]\nk=1\n");
        writeBytes(dir->file("b.ini"), "[B]\n");
        w = std::make_unique<WindowUnderTest>();
        // Records one file dialog, so the counts of shown dialogs in the tests below start from 1
        // and not from 0.
        w->open(dir->file("a.ini"));
    }
    void cleanup() {
        w.reset();
        dir.reset();
    }

    void everyWayOutAsksAndFollowsTheAnswer_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("answer");
        const std::pair<const char*, Way> ways[] = {{"Exit", Way::Exit},
                                                    {"close button", Way::Close},
                                                    {"Open", Way::Open},
                                                    {"drop", Way::Drop}};
        const std::pair<const char*, Answer> answers[] = {{"Save", Answer::Save},
                                                          {"Discard", Answer::Discard},
                                                          {"Cancel", Answer::Cancel},
                                                          {"failed save", Answer::FailedSave}};
        // Four ways times four answers make 16 rows. The enums travel as int, the type of the
        // columns, and are cast back in the test.
        for (auto [wayName, way] : ways)
            for (auto [answerName, answer] : answers)
                QTest::addRow("%s, %s", wayName, answerName) << int(way) << int(answer);
    }
    void everyWayOutAsksAndFollowsTheAnswer() {
        QFETCH(int, way);
        QFETCH(int, answer);
        const Answer a = Answer(answer);
        edit();
        // The folder moved away, so that the save fails, for root too.
        const fs::path away = dir->path().string() + ".away";
        if (a == Answer::FailedSave)
            fs::rename(dir->path(), away);
        // FailedSave falls through to Save here, since the user's answer is the same.
        w->dialogs.choices.push_back(a == Answer::Discard  ? Choice::Discard
                                     : a == Answer::Cancel ? Choice::Cancel
                                                           : Choice::Save);

        leave(Way(way));
        // Moved back before the checks, which read a.ini at its old path.
        if (a == Answer::FailedSave)
            fs::rename(away, dir->path());

        QCOMPARE(w->dialogs.questions.size(), size_t(1));
        const auto& q = w->dialogs.questions[0];
        QCOMPARE(q.text, std::string(kQuestion));
        QCOMPARE(q.title, std::string("Velmora"));
        QVERIFY(q.choices == std::vector<Choice>({Choice::Save, Choice::Discard, Choice::Cancel}));
        QVERIFY(q.byDefault == Choice::Save);
        QVERIFY(q.onEscape == Choice::Cancel);

        // Only a finished save or a discard lets the way out proceed; a cancel and a failed save
        // both keep the user where they were.
        const bool goesOn = a == Answer::Save || a == Answer::Discard;
        // The file keeps its LF line ends when saved, although the view holds the same text with
        // CR LF. After Discard, Cancel or a failed save the old bytes remain.
        QCOMPARE(readBytes(dir->file("a.ini")),
                 std::string(a == Answer::Save ? "[A]\nk=2\n" : "[A]\nk=1\n"));
        QCOMPARE(w->dialogs.messages.size(), size_t(a == Answer::FailedSave ? 1 : 0));
        if (a == Answer::FailedSave)
            QCOMPARE(w->dialogs.messages[0].title,
                     std::string("Please notify your system administrator."));
        if (Way(way) == Way::Exit || Way(way) == Way::Close) {
            // Exit and the close button show their outcome by the window being gone or still
            // there; Open and a drop show it by which file is open.
            QCOMPARE(w->window.isVisible(), !goesOn);
        } else {
            QCOMPARE(w->window.iniPath(), dir->file(goesOn ? "b.ini" : "a.ini"));
            // Open asks before its dialog: a kept edit shows no dialog.
            if (Way(way) == Way::Open)
                QCOMPARE(w->dialogs.shown.size(), size_t(goesOn ? 2 : 1));
        }
        // The edit must survive in the view and still count as unsaved, so that the next way out
        // asks again.
        if (!goesOn) {
            QCOMPARE(w->text("txtINIFile"), QString("[A]\r\nk=2\r\n"));
            QVERIFY(w->window.hasUnsavedIniEdits());
        }
    }

    void nothingIsAskedWithNothingToLose_data() {
        QTest::addColumn<QString>("state");
        for (const char* s : {"opened, not edited", "edited and saved", "edit undone",
                              "typed back as it was", "edited, no file open"})
            QTest::newRow(s) << s;
    }
    void nothingIsAskedWithNothingToLose() {
        QFETCH(QString, state);
        velmora::textview::PlainTextView* view = w->view("txtINIFile");
        if (state == "edited, no file open") {
            // Replaces the window from init() with one that has no file. The pointer taken above
            // belonged to the old window, so the view is looked up again.
            w = std::make_unique<WindowUnderTest>();
            w->view("txtINIFile")->setPlainText("typed");
        }
        if (state == "edited and saved") {
            edit();
            w->save();
        }
        if (state == "edit undone") {
            edit();
            view->undo();
        }
        // The "1" of "k=1" is replaced by "9" and then by "1" again. Edits were made, but the text
        // equals the file once more, so nothing counts as unsaved.
        if (state == "typed back as it was") {
            view->setCursorPosition(1, 2);
            view->setCursorPosition(1, 3, true);
            view->insertPlainText("9");
            view->setCursorPosition(1, 2);
            view->setCursorPosition(1, 3, true);
            view->insertPlainText("1");
        }
        QVERIFY(!w->window.hasUnsavedIniEdits());
        // Exit comes last because it closes the window; the drop and the open before it need the
        // window still there.
        for (Way way : {Way::Drop, Way::Open, Way::Exit}) leave(way);
        QVERIFY(w->dialogs.questions.empty());
        QVERIFY(!w->window.isVisible());
    }

    // Plain text and a web address are both refused as soon as the drag enters, so no drop
    // follows.
    void onlyAFileDropIsTaken() {
        std::unique_ptr<QMimeData> text(new QMimeData);
        text->setText("[A]");
        QDragEnterEvent enter({300, 20}, Qt::CopyAction, text.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w->window, &enter);
        QVERIFY(!enter.isAccepted());

        std::unique_ptr<QMimeData> web(new QMimeData);
        web->setUrls({QUrl("https://example.org/a.ini")});
        QDragEnterEvent fromWeb({300, 20}, Qt::CopyAction, web.get(), Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(&w->window, &fromWeb);
        QVERIFY(!fromWeb.isAccepted());
    }

    void aDroppedFileOpensAsOpenIniFileDoes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("an INI file") << "b.ini" << true;
        // A file really named "*.ini" exists in the folder, and the star must be taken literally
        // and not as a pattern.
        QTest::newRow("a name with a star") << "*.ini" << true;
        QTest::newRow("no such file") << "missing.ini" << false;
        QTest::newRow("a folder") << "folder" << false;
    }
    void aDroppedFileOpensAsOpenIniFileDoes() {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        writeBytes(dir->file("*.ini"), "[B]\n");
        fs::create_directory(dir->path() / "folder");
        // Switched on by hand, so that the test can tell a successful open, which disables the
        // button, from a failed one, which leaves it alone.
        w->button("cmdGet")->setEnabled(true);
        // The drop is accepted in all rows, even for a missing file or a folder; the failure comes
        // afterwards as a message.
        QVERIFY(drop(w->window, dir->file(name.toStdString())));
        if (opens) {
            QCOMPARE(w->window.iniPath(), dir->file(name.toStdString()));
            QCOMPARE(w->text("txtINIFile"), QString("[B]\r\n"));
            QVERIFY(!w->button("cmdGet")->isEnabled());
            QVERIFY(w->dialogs.messages.empty());
        } else {
            // A failed open keeps the file that was open before.
            QCOMPARE(w->window.iniPath(), dir->file("a.ini"));
            QCOMPARE(w->dialogs.messages.size(), size_t(1));
            QVERIFY(w->dialogs.messages[0].text.starts_with("Cannot open the selected file!\n\n"));
            QVERIFY(w->button("cmdGet")->isEnabled());
        }
        QVERIFY(w->dialogs.shown.size() == 1);  // the open of init() only
    }

  private:
    void edit() {
        velmora::textview::PlainTextView* view = w->view("txtINIFile");
        view->setCursorPosition(1, 2);
        view->setCursorPosition(1, 3, true);
        view->insertPlainText("2");
        QVERIFY(w->window.hasUnsavedIniEdits());
    }

    void leave(Way way) {
        switch (way) {
            case Way::Exit:
                w->menuItem("mnuExit")->trigger();
                break;
            case Way::Close:
                w->window.close();
                break;
            case Way::Open:
                w->open(dir->file("b.ini"));
                break;
            case Way::Drop:
                // The drop counts as taken even if the user then cancels, because the question
                // comes only when the file is opened after the drop has ended.
                QVERIFY(drop(w->window, dir->file("b.ini")));
                break;
        }
    }

    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(UnsavedEditsTest)
#include "unsaved_edits_test.moc"

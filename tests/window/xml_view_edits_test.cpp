// What Convert, Set and the ways out do with text the user typed: Convert asks about unsaved INI
// edits, the ways out ask about edits of the XML view, Convert and Set are each one step to undo,
// Set shows the value it changed, and running out of memory is reported with nothing lost.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMimeData>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::window::Choice;

namespace {

// Checks that typed text survives the commands and the ways out of the window, or is given up only
// after a question. Tests queue the answers to coming questions and file dialogs first, then press
// the real control, and afterwards compare the recorded questions, the files on disk and the state
// of both views. Each row starts with a small a.ini already open, and the helpers build on that:
// editIni() changes one known character, convert() makes the working document and editXml() types
// into its view. The out-of-memory case runs in a forked child, which writes its findings to a
// file for the parent to compare.
constexpr const char* kConvertQuestion =
    "The INI file has changes that are not saved. Save them before converting?";
constexpr const char* kXmlQuestion = "The XML view has changes that are not saved. Save them?";

// The ways out that must ask about unsaved XML edits; leave() carries them out. They travel
// through the data table as int, as the answers do.
enum class Way { Exit, Close, Open, Drop };
// Save with the save dialog cancelled: nothing is written, so the way out stops.
enum class Answer { Save, Discard, Cancel, SaveCancelled };

// Drops the file on the window as a file manager would.
void drop(QWidget& window, const std::string& path) {
    // The events keep only a pointer to this object, so it has to live until both have been
    // delivered.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(qs(path))});
    // A drop is preceded by a drag entering the window, where the window can accept or refuse it,
    // so that event goes first.
    QDragEnterEvent enter({300, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent dropped({300, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &dropped);
    // sendEvent() delivers at once, but work that a handler posts for later would wait for the
    // event loop, which a test does not otherwise run.
    QCoreApplication::processEvents();
}

// The INI file of the out-of-memory case: its working document is far larger than the room
// left, so reading it back for the view cannot be done.
constexpr int kManyKeys = 400000;
// 24 << 20 is 25,165,824 bytes, or 24 MiB, counted on top of what the process already uses.
constexpr rlim_t kRoomLeft = 24 << 20;

// The first number in statm is the size of the whole address space in pages, the same quantity
// RLIMIT_AS limits. With pages of 4096 bytes, 50,000 pages give 204,800,000 bytes.
size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// The child's side: an unsaved edit in the INI view, then Convert with little memory left.
// Writes what the window shows after it to out, for the parent to check; 0 when it got there.
int convertWithLittleMemory(const char* iniPath, const char* tmpDir, FILE* out) {
    // The child has its own copy of the environment, so the parent's setting is not touched and
    // needs no restoring.
    setenv("TMPDIR", tmpDir, 1);
    // The parent's application object, copied by the fork, serves the child's window.
    WindowUnderTest w;
    // The window repaints while its commands work, and painting uses threads the fork did not
    // copy.
    w.window.setUpdatesEnabled(false);
    // Loaded before the limit is set, so that memory runs out in Convert and not in Open.
    w.open(iniPath);
    auto* view = w.view("txtINIFile");
    view->setCursorPosition(0, 0);
    view->insertPlainText("; typed\n");
    // Converting the saved file leaves the typed line unsaved, which is what must still be there
    // after the failure.
    w.dialogs.choices.push_back(Choice::ConvertSaved);
    // Only the soft limit is lowered. The hard one stays unlimited, because a process without
    // privileges could not raise it again afterwards. The amount in use is measured as late as
    // possible, so the big file and the window are already counted in it.
    rlimit limit{addressSpaceInUse() + kRoomLeft, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    w.button("cmdConvert")->click();
    // Lifted before anything is examined, since building the strings below needs memory too.
    limit.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &limit);
    const std::string problem =
        reportBoxProblem(w.dialogs.messages, velmora::kErrOutOfMemory, "Convert", "Out of memory");
    std::fprintf(out, "report: %s\n", problem.empty() ? "ok" : problem.c_str());
    std::fprintf(out, "edit kept: %d\n", int(view->line(0) == "; typed"));
    std::fprintf(out, "unsaved: %d\n", int(w.window.hasUnsavedIniEdits()));
    std::fprintf(out, "path: %s\n", w.box("txtINI")->text().toUtf8().constData());
    std::fprintf(out, "xml view: %s\n", w.view("txtXMLFile")->toUtf8().c_str());
    std::fprintf(out, "visible: %d\n", int(w.window.isVisible()));
    return 0;
}

}  // namespace

// Runs like other Qt Test classes: private slots are tests, and init() and cleanup() surround each
// data row. A test can therefore rely on a.ini being open and unedited, with nothing converted
// yet.
class XmlViewEditsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<ScratchDir>();
        tmpdir = std::make_unique<EnvScope>("TMPDIR", temp->path().c_str());
        // The user's files get a directory apart from the working documents, so that a test can
        // move it away without disturbing TMPDIR.
        dir = std::make_unique<ScratchDir>();
        // The key k occurs in both sections with different values, so a command that picks the
        // wrong section is found out.
        writeBytes(dir->file("a.ini"), "[A]\nk=1\nj=2\n[B]\nk=3\n");
        writeBytes(dir->file("b.ini"), "[B]\n");
        w = std::make_unique<WindowUnderTest>();
        w->open(dir->file("a.ini"));
    }
    void cleanup() {
        // The window goes first, while the directories it uses still exist.
        w.reset();
        dir.reset();
        tmpdir.reset();
        temp.reset();
    }

    void convertWithUnsavedIniEditsAsksFirst_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("converted");  // the value of A/k the document holds; - none
        QTest::addColumn<QString>("onDisk");
        // editIni() turns k=1 into k=9. Saving first puts 9 both on disk and into the document.
        QTest::newRow("Save, then convert") << int(Choice::Save) << "9"
                                            << "[A]\nk=9\nj=2\n[B]\nk=3\n";
        // The document gets the 1 that is on disk, while the 9 stays in the INI view as an unsaved
        // edit.
        QTest::newRow("Convert the saved file") << int(Choice::ConvertSaved) << "1"
                                                << "[A]\nk=1\nj=2\n[B]\nk=3\n";
        QTest::newRow("Cancel") << int(Choice::Cancel) << "-"
                                << "[A]\nk=1\nj=2\n[B]\nk=3\n";
    }
    void convertWithUnsavedIniEditsAsksFirst() {
        QFETCH(int, answer);
        QFETCH(QString, converted);
        QFETCH(QString, onDisk);
        editIni();
        w->dialogs.choices.push_back(Choice(answer));
        w->button("cmdConvert")->click();

        QCOMPARE(w->dialogs.questions.size(), size_t(1));
        const auto& q = w->dialogs.questions[0];
        QCOMPARE(q.text, std::string(kConvertQuestion));
        QCOMPARE(q.title, std::string("Velmora"));
        // The buttons are compared in order, then the two keys: Enter saves, and Escape cancels
        // without converting anything.
        QVERIFY(q.choices ==
                std::vector<Choice>({Choice::Save, Choice::ConvertSaved, Choice::Cancel}));
        QVERIFY(q.byDefault == Choice::Save);
        QVERIFY(q.onEscape == Choice::Cancel);
        QCOMPARE(velmora::window::buttonLabel(Choice::ConvertSaved),
                 std::string("Convert the saved file"));

        QVERIFY(w->dialogs.messages.empty());
        QCOMPARE(qs(readBytes(dir->file("a.ini"))), onDisk);
        // The INI view keeps the typed 9 in all three rows, whichever file text was converted.
        QCOMPARE(w->text("txtINIFile"), QString("[A]\r\nk=9\r\nj=2\r\n[B]\r\nk=3\r\n"));
        if (converted == "-") {
            QVERIFY(w->window.xmlPath().empty());
            QVERIFY(w->text("txtXMLFile").isEmpty());
            QVERIFY(!w->button("cmdGet")->isEnabled());
            return;
        }
        // Read through Get, which looks in the working document; the next check covers what the
        // view shows of it.
        QCOMPARE(qs(valueIn("A", "k")), converted);
        QVERIFY(w->text("txtXMLFile").contains("<Value>" + converted + "</Value>"));
        // Only Save makes the edit count as saved. Converting the saved file must not clear the
        // mark, or leaving the window would lose the 9 without a question.
        QCOMPARE(w->window.hasUnsavedIniEdits(), answer != int(Choice::Save));
    }

    // A save that fails converts nothing: the document would lack what the user typed.
    void convertAfterAFailedSaveConvertsNothing() {
        editIni();
        const fs::path away = dir->path().string() + ".away";
        // With the directory under another name, the path of a.ini leads nowhere and the save
        // fails. The new name is beside the old one, so a plain rename is enough.
        fs::rename(dir->path(), away);
        w->dialogs.choices.push_back(Choice::Save);
        w->button("cmdConvert")->click();
        // Moved back before the checks, because a failing check leaves the function at once and
        // cleanup() expects the directory in its place.
        fs::rename(away, dir->path());
        QCOMPARE(w->dialogs.questions.size(), size_t(1));
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].title, std::string(velmora::window::kErrorReportTitle));
        QVERIFY(w->window.xmlPath().empty());
        QVERIFY(w->window.hasUnsavedIniEdits());
    }

    void convertWithNothingUnsavedAsksNothing() {
        w->button("cmdConvert")->click();
        editIni();
        // Undoing the edit brings back the text as it was loaded, so the second Convert has
        // nothing to ask about either.
        w->view("txtINIFile")->undo();
        w->button("cmdConvert")->click();
        QVERIFY(w->dialogs.questions.empty());
        QVERIFY(w->dialogs.messages.empty());
    }

    void xmlEditsAskOnEveryWayOut_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("answer");
        // Four ways and four answers make 16 rows, named for example "Exit, Save" or "drop,
        // Cancel".
        const std::pair<const char*, Way> ways[] = {{"Exit", Way::Exit},
                                                    {"close button", Way::Close},
                                                    {"Open", Way::Open},
                                                    {"drop", Way::Drop}};
        const std::pair<const char*, Answer> answers[] = {
            {"Save", Answer::Save},
            {"Discard", Answer::Discard},
            {"Cancel", Answer::Cancel},
            {"Save, dialog cancelled", Answer::SaveCancelled}};
        for (auto [wayName, way] : ways)
            for (auto [answerName, answer] : answers)
                QTest::addRow("%s, %s", wayName, answerName) << int(way) << int(answer);
    }
    void xmlEditsAskOnEveryWayOut() {
        QFETCH(int, way);
        QFETCH(int, answer);
        const Answer a = Answer(answer);
        convert();
        const QString edited = editXml();
        QVERIFY(w->window.hasUnsavedXmlEdits());
        // SaveCancelled also chooses Save at the question; it differs later, when the file dialog
        // is cancelled.
        w->dialogs.choices.push_back(a == Answer::Discard  ? Choice::Discard
                                     : a == Answer::Cancel ? Choice::Cancel
                                                           : Choice::Save);
        const std::string saved = dir->file("saved.xml");
        // The save dialog comes before Open's own.
        if (a == Answer::Save)
            w->dialogs.answers.push_back(ScriptedDialogs::choose(saved));
        // Queued before leave() is called, so that the save dialog takes it first and the path
        // that Open queues for b.ini comes after.
        if (a == Answer::SaveCancelled)
            w->dialogs.answers.push_back(ScriptedDialogs::cancel());

        leave(Way(way));

        QCOMPARE(w->dialogs.questions.size(), size_t(1));
        const auto& q = w->dialogs.questions[0];
        QCOMPARE(q.text, std::string(kXmlQuestion));
        QVERIFY(q.choices == std::vector<Choice>({Choice::Save, Choice::Discard, Choice::Cancel}));
        QVERIFY(q.byDefault == Choice::Save);
        QVERIFY(q.onEscape == Choice::Cancel);

        // Only a completed save or a deliberate discard lets the way out go on; both kinds of
        // cancel stop it.
        const bool goesOn = a == Answer::Save || a == Answer::Discard;
        QCOMPARE(fs::exists(saved), a == Answer::Save);
        // The view separates lines with a bare line feed. The file gets CR LF instead and one more
        // at its end, so "a\nb" would be saved as "a\r\nb\r\n".
        if (a == Answer::Save)
            QCOMPARE(qs(readBytes(saved)), QString(edited).replace("\n", "\r\n") + "\r\n");
        if (a == Answer::SaveCancelled) {
            QCOMPARE(w->dialogs.messages.size(), size_t(1));
            QCOMPARE(w->dialogs.messages[0].text, std::string("Save Canceled"));
        } else {
            QVERIFY(w->dialogs.messages.empty());
        }
        // Exit and Close show their outcome by the window being hidden, Open and drop by which INI
        // file is now the opened one.
        if (Way(way) == Way::Exit || Way(way) == Way::Close)
            QCOMPARE(w->window.isVisible(), !goesOn);
        else
            QCOMPARE(w->window.iniPath(), dir->file(goesOn ? "b.ini" : "a.ini"));
        // The XML view keeps the text typed in it, whatever the answer.
        QCOMPARE(w->view("txtXMLFile")->toPlainText(), edited);
        // Discard lets the way out go on but does not mark the text as saved: it is still in the
        // view after Open or a drop, and counts as unsaved there.
        QCOMPARE(w->window.hasUnsavedXmlEdits(), a != Answer::Save);
    }

    // Both views edited: the INI file's question first, then the XML view's; either Cancel stays.
    void bothViewsEditedAskInTurn_data() {
        QTest::addColumn<int>("iniAnswer");
        QTest::addColumn<int>("xmlAnswer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("closes");
        QTest::newRow("both discarded")
            << int(Choice::Discard) << int(Choice::Discard) << 2 << true;
        // Cancel at the INI question stops the exit at once. The XML question is not asked, so the
        // second answer stays unused and one question is counted.
        QTest::newRow("INI kept") << int(Choice::Cancel) << int(Choice::Discard) << 1 << false;
        QTest::newRow("XML kept") << int(Choice::Discard) << int(Choice::Cancel) << 2 << false;
    }
    void bothViewsEditedAskInTurn() {
        QFETCH(int, iniAnswer);
        QFETCH(int, xmlAnswer);
        QFETCH(int, questions);
        QFETCH(bool, closes);
        convert();
        editXml();
        editIni();
        // Answers are used in the order the questions come, so the first must be the one for the
        // INI file.
        w->dialogs.choices = {Choice(iniAnswer), Choice(xmlAnswer)};
        w->menuItem("mnuExit")->trigger();
        QCOMPARE(int(w->dialogs.questions.size()), questions);
        QCOMPARE(w->dialogs.questions[0].text,
                 std::string("The INI file has changes that are not saved. Save them?"));
        if (questions == 2)
            QCOMPARE(w->dialogs.questions[1].text, std::string(kXmlQuestion));
        QCOMPARE(w->window.isVisible(), !closes);
    }

    void xmlViewAsACommandLeftItAsksNothing_data() {
        QTest::addColumn<QString>("state");
        for (const char* s : {"never touched", "converted", "set", "edited and undone",
                              "typed back as it was", "edited and saved", "edited, then set"})
            QTest::newRow(s) << s;
    }
    void xmlViewAsACommandLeftItAsksNothing() {
        QFETCH(QString, state);
        if (state != "never touched")
            convert();
        if (state == "set" || state == "edited, then set") {
            // Set replaces the view's text, typing included, with the changed document, so nothing
            // unsaved is left.
            if (state == "edited, then set")
                editXml();
            set("A", "k", "5");
        }
        if (state == "edited and undone") {
            editXml();
            w->view("txtXMLFile")->undo();
        }
        if (state == "typed back as it was") {
            auto* view = w->view("txtXMLFile");
            view->setCursorPosition(0, 0);
            // Typing x and deleting it again is no undo: the history grows, yet the text equals
            // what the command left, and that must count as unedited.
            view->insertPlainText("x");
            view->select({0, 0}, {0, 1});
            view->deleteSelection();
        }
        if (state == "edited and saved") {
            editXml();
            // The path answers the save dialog that the menu item opens. After the save, the text
            // in the view counts as saved even though it differs from the working document.
            w->dialogs.answers.push_back(ScriptedDialogs::choose(dir->file("saved.xml")));
            w->menuItem("mnuSave")->trigger();
            QVERIFY(fs::exists(dir->file("saved.xml")));
        }
        QVERIFY(!w->window.hasUnsavedXmlEdits());
        w->menuItem("mnuExit")->trigger();
        QVERIFY(w->dialogs.questions.empty());
        QVERIFY(!w->window.isVisible());
    }

    // Before any conversion Save XML File can save what was typed there, so it is asked about.
    void xmlTypedBeforeAnyConversionAsks() {
        // No conversion has been made, so there is no working document to compare with. The typed
        // text alone must raise the question.
        w->view("txtXMLFile")->setPlainText("<typed/>");
        w->menuItem("mnuExit")->trigger();
        QCOMPARE(w->dialogs.questions.size(), size_t(1));
        QCOMPARE(w->dialogs.questions[0].text, std::string(kXmlQuestion));
        QVERIFY(w->window.isVisible());
    }

    // Each replaces the view's text as one step: undo brings back what was there, typing
    // included, and redo the command's text.
    void convertAndSetAreEachOneStepToUndo_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("Convert") << "Convert";
        QTest::newRow("Set") << "Set";
    }
    void convertAndSetAreEachOneStepToUndo() {
        QFETCH(QString, command);
        convert();
        const QString before = editXml();
        if (command == "Convert") {
            // Changed on disk only. The INI view has no edits, so Convert asks nothing, reads the
            // file again and brings the 7 into the document.
            writeBytes(dir->file("a.ini"), "[A]\nk=7\n");
            convert();
            QVERIFY(w->text("txtXMLFile").contains("<Value>7</Value>"));
        } else {
            set("B", "k", "8");
            QVERIFY(w->text("txtXMLFile").contains("<Value>8</Value>"));
        }
        auto* view = w->view("txtXMLFile");
        const QString after = view->toPlainText();
        QVERIFY(!w->window.hasUnsavedXmlEdits());
        // The first undo takes back the whole command and returns the typed text, which is unsaved
        // again. The second takes back the typing. Two redos then lead through the same steps to
        // the command's text, which once more counts as unedited.
        view->undo();
        QCOMPARE(view->toPlainText(), before);
        QVERIFY(w->window.hasUnsavedXmlEdits());
        view->undo();
        QVERIFY(!view->toPlainText().contains("typed"));
        view->redo();
        view->redo();
        QCOMPARE(view->toPlainText(), after);
        QVERIFY(!w->window.hasUnsavedXmlEdits());
    }

    // The caret stands at the start of the Value Set changed, on screen, wherever it is.
    void setShowsTheValueItChanged_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("keyShown");    // as the view shows them
        QTest::addColumn<QString>("valueShown");  // the text after the caret
        QString many;
        // Makes 2000 sections of one key each, so S1500 lies far below the first screen and the
        // view has to scroll to show it.
        for (int i = 0; i < 2000; ++i) many += QString("[S%1]\nk=%1\n").arg(i);
        QTest::newRow("far down") << many << "S1500"
                                  << "k"
                                  << "new"
                                  << "k"
                                  << "new</Value>";
        QTest::newRow("the second key") << "[A]\nk=1\nj=2\n"
                                        << "A"
                                        << "j"
                                        << "x"
                                        << "j"
                                        << "x</Value>";
        // Names and value need escaping in XML, so the place cannot be found by searching for them
        // as typed. The quotes stay as they are in element text. The section occurs twice, and the
        // first one must be changed.
        QTest::newRow("names with markup, the first of two sections")
            << "[a&b]\n<k>=1\n[a&b]\n<k>=2\n"
            << "a&b"
            << "<k>"
            << "v&\"'"
            << "&lt;k&gt;"
            << "v&amp;\"'</Value>";
        // The document may show an emptied value in two forms, so the empty entry here makes the
        // test accept either of them.
        QTest::newRow("emptied") << "[A]\nk=1\n[B]\nk=2\n"
                                 << "B"
                                 << "k"
                                 << ""
                                 << "k"
                                 << "";
        // Characters of more than one byte in UTF-8 come before the value, so a caret placed by
        // counting bytes would miss it.
        QTest::newRow("after wide characters") << "[中文]\n鍵=1\n[中]\n鍵=2\n"
                                               << "中"
                                               << "鍵"
                                               << "値"
                                               << "鍵"
                                               << "値</Value>";
        // [AB] comes first and also has a key k, so matching only the beginning of the section's
        // name would put the caret there.
        QTest::newRow("a name that is a prefix of another") << "[AB]\nk=1\n[A]\nk=2\n"
                                                            << "A"
                                                            << "k"
                                                            << "3"
                                                            << "k"
                                                            << "3</Value>";
    }
    void setShowsTheValueItChanged() {
        QFETCH(QString, ini);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, keyShown);
        QFETCH(QString, valueShown);
        writeBytes(dir->file("a.ini"), ini.toStdString());
        // init() opened the earlier contents of a.ini, so the file has to be opened again to bring
        // the view and the conversion up to date.
        w->open(dir->file("a.ini"));
        convert();
        set(section.toStdString(), key.toStdString(), value.toStdString());
        QVERIFY(w->dialogs.messages.empty());
        // Read back through Get before the caret is examined, so the checks below also require
        // that Get leaves the caret alone.
        QCOMPARE(qs(valueIn(section.toStdString(), key.toStdString())), value);

        auto* view = w->view("txtXMLFile");
        const QString line = view->line(view->cursorLine());
        // Column 0 is the start of the line, so mid() gives the text from the caret on. In the row
        // for the second key it must begin with "x</Value>".
        const QString after = line.mid(view->cursorColumn());
        if (valueShown.isEmpty())
            QVERIFY2(after.startsWith("<Value/>") || after.startsWith("</Value>"),
                     qPrintable(line));
        else
            QVERIFY2(after.startsWith(valueShown), qPrintable(line));
        // The Key the Value belongs to, named on the nearest line above that names one, and the
        // Section named above that.
        int at = view->cursorLine();
        while (at > 0 && !view->line(at).contains("<Name>")) --at;
        // The key's name stands above its value, so the search upwards from the caret meets this
        // key's name before any other.
        QVERIFY2(view->line(at).contains("<Name>" + keyShown + "</Name>"),
                 qPrintable(view->line(at)));
        while (at > 0 && !view->line(at).contains("<Section>")) --at;
        // The section's name is on the line just below its opening tag.
        ++at;
        QVERIFY2(view->line(at).contains("<Name>" + section.toHtmlEscaped() + "</Name>"),
                 qPrintable(view->line(at)));
        // The first Section of that name: none before it.
        for (int i = 0; i < at; ++i)
            QVERIFY(!view->line(i).contains("<Name>" + section.toHtmlEscaped() + "</Name>"));
        // The visible lines run from the first one up to, but not including, first plus count:
        // with 100 and 30 they are 100 to 129.
        QVERIFY(view->cursorLine() >= view->firstVisibleLine());
        QVERIFY(view->cursorLine() < view->firstVisibleLine() + view->visibleLineCount());
    }

    // Out of memory in Convert, with typing in the INI view: the report box, and the window
    // with everything it held. Run in a child whose address space is limited.
    void outOfMemoryInConvertIsReportedAndLosesNothing() {
        if (!runningUnderNoSanitizer())
            QSKIP("an address sanitizer reserves more address space than any limit leaves");
        std::string ini;
        ini.reserve(size_t(kManyKeys) * 12);
        for (int i = 0; i < kManyKeys; ++i) ini += "[S" + std::to_string(i) + "]\nk=v\n";
        writeBytes(dir->file("big.ini"), ini);
        const std::string out = dir->file("child.txt");
        // The child inherits a copy of the stdio buffers. Emptying them first keeps pending output
        // of the parent from being written twice.
        fflush(nullptr);
        // The memory limit and all that happens to the window stay in the child, so the remaining
        // tests run in an untouched process.
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // A crash ends the child as it would end the program, not in the test's handlers.
            for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(sig, SIG_DFL);
            // Ends a child that hangs with SIGALRM after 30 seconds, so that the wait below cannot
            // last forever.
            alarm(30);
            FILE* said = std::fopen(out.c_str(), "w");
            if (!said)
                _exit(3);
            // The exit status tells the outcomes apart: 0 when the child got to the end, 3 when
            // its output file could not be opened, 4 when an exception escaped.
            int rc = 0;
            // What escapes a command would end the program: Qt does not let it through its loop.
            try {
                rc = convertWithLittleMemory(dir->file("big.ini").c_str(), temp->path().c_str(),
                                             said);
            } catch (const std::exception& e) {
                std::fprintf(said, "escaped the command: %s\n", e.what());
                rc = 4;
            }
            // _exit() does not write out stdio buffers, so the file has to be closed first. It is
            // used because the copied application and test objects must not be torn down in the
            // child.
            std::fclose(said);
            _exit(rc);
        }
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        const std::string said = readBytes(out);
        // Checked before the text, so that a crash or a timeout is shown as such, together with
        // whatever the child had written until then.
        QVERIFY2(
            WIFEXITED(status) && WEXITSTATUS(status) == 0,
            qPrintable(QString("the child ended with status %1: %2").arg(status).arg(qs(said))));
        // The complete report is compared at once: the edit is still there and unsaved, the path
        // is unchanged, the XML view is empty and the window is open.
        QCOMPARE(qs(said),
                 QString("report: ok\nedit kept: 1\nunsaved: 1\npath: %1\nxml view: \nvisible: 1\n")
                     .arg(qs(dir->file("big.ini"))));
    }

  private:
    // GCC announces the sanitizer with a macro, Clang through __has_feature. The second test is
    // nested because a compiler without __has_feature could not parse the call on the same line as
    // defined().
    static bool runningUnderNoSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#endif
#endif
        return true;
    }

    // With unsaved INI edits Convert asks first, so a test that has made some must queue a choice
    // and press the button itself.
    void convert() {
        w->button("cmdConvert")->click();
        QVERIFY(!w->window.xmlPath().empty());
    }

    void set(const std::string& section, const std::string& key, const std::string& value) {
        w->box("txtSection")->setText(qs(section));
        w->box("txtKey")->setText(qs(key));
        w->box("txtValue")->setText(qs(value));
        w->button("cmdSet")->click();
    }

    // Overwrites all three boxes. The names must not be blank, since Get would then do nothing and
    // the old text of the Value box would be returned.
    std::string valueIn(const std::string& section, const std::string& key) {
        w->box("txtSection")->setText(qs(section));
        w->box("txtKey")->setText(qs(key));
        w->button("cmdGet")->click();
        return w->box("txtValue")->text().toStdString();
    }

    void editIni() {
        auto* view = w->view("txtINIFile");
        // Selects the one character from column 2 to 3 of the second line, the 1 in "k=1", so that
        // the typed 9 replaces it. This relies on the a.ini that init() wrote.
        view->setCursorPosition(1, 2);
        view->setCursorPosition(1, 3, true);
        view->insertPlainText("9");
        QVERIFY(w->window.hasUnsavedIniEdits());
    }

    // Types a comment at the XML view's start; the text it leaves.
    QString editXml() {
        auto* view = w->view("txtXMLFile");
        view->setCursorPosition(0, 0);
        view->insertPlainText("<!-- typed -->");
        view->setCursorPosition(0, 0);
        return view->toPlainText();
    }

    // Open and Drop both lead to b.ini, so the caller can tell from the window's path whether the
    // way out went on.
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
                drop(w->window, dir->file("b.ini"));
                break;
        }
    }

    // Destroyed in reverse order of declaration, so the window goes before the directories and the
    // TMPDIR setting it depends on.
    std::unique_ptr<ScratchDir> temp;
    std::unique_ptr<EnvScope> tmpdir;
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(XmlViewEditsTest)
#include "xml_view_edits_test.moc"

// Open INI File and its probe: the dialog asked, the file shown, and what a failed open keeps.
#include <sys/stat.h>

#include <QDir>
#include <filesystem>

#include "window/can_open_file.h"
#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::window::Choice;
using velmora::window::MessageIcon;

// Runs the Open INI File command on a real window with scripted dialogs. A test queues its answers
// first, triggers the command, then reads what the dialogs recorded and what the window now holds.
// Refusals are tested from a window that already has a file open, so that kept state can be told
// from empty state. The probe, Can_Open_File, is also called directly on the same odd files that
// the command is given.
class OpenIniTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs init and cleanup around each data row, not once per function, so a queued
    // answer or a recorded message cannot leak into the next row.
    void init() { w = std::make_unique<WindowUnderTest>(); }
    void cleanup() { w.reset(); }

    void asksTheOpenDialogForAnIniFile() {
        w->open(fixture("ini/crlf.ini"));
        // QCOMPARE leaves the test function when it fails, so front() below is reached only when
        // the list holds exactly one entry.
        QCOMPARE(w->dialogs.shown.size(), size_t(1));
        const auto& asked = w->dialogs.shown.front();
        // openIni() in qt_dialogs_test.cpp repeats these settings by hand. Change both together,
        // or that file goes on testing settings the command no longer gives.
        QCOMPARE(asked.cancelError, false);
        QCOMPARE(asked.fileName, std::string("*.ini"));
        QCOMPARE(asked.filterIndex, 1);
        QVERIFY(asked.filter.empty());
        QVERIFY(asked.dialogTitle.empty());
        QVERIFY(asked.initDir.empty());
        QCOMPARE(asked.flags, 0L);
    }

    // Every line as the file has it, each ended by a break, the last one too.
    void showsEveryLineEnded_data() {
        QTest::addColumn<QString>("file");
        // The expected text has CR LF after each line whatever ends the file uses: the view's line
        // ends say nothing about the file's own, which only matter again on saving.
        QTest::addColumn<QString>("view");
        QTest::newRow("CR LF") << "crlf.ini"
                               << "[Window]\r\nWidth=640\r\nTitle=Main view\r\nFlag\r\n[Paths]\r\n";
        // No lines means no added break: the view is empty, not a single CR LF.
        QTest::newRow("empty file") << "empty.ini"
                                    << "";
        QTest::newRow("last line without line end") << "lf-no-final-newline.ini"
                                                    << "[A]\r\nk=1\r\n[B]\r\nj=2\r\n";
        QTest::newRow("lone CR") << "cr-only.ini"
                                 << "[A]\r\nk=1\r\n[B]\r\nj=2\r\n";
        QTest::newRow("CR LF, LF and CR mixed") << "mixed-line-ends.ini"
                                                << "[A]\r\nk=1\r\nj=2\r\nl=3\r\n";
        QTest::newRow("UTF-8 BOM dropped") << "utf8-bom.ini"
                                           << "[S]\r\nk=v\r\n";
        QTest::newRow("UTF-8") << "utf8-no-bom.ini"
                               << "[Caf\u00e9]\r\nname=cr\u00e8me\r\n";
        QTest::newRow("UTF-16 LE") << "utf16le-bom.ini"
                                   << "[Caf\u00e9]\r\nname = cr\u00e8me\r\nn=1\r\n";
        // The euro sign is byte 0x80 in Windows-1252 but a control character in Latin-1, so this
        // row fails if the two encodings are confused.
        QTest::newRow("Windows-1252") << "windows-1252.ini"
                                      << "[Caf\u00e9]\r\nname=cr\u00e8me \u20ac\r\n";
        // The no-break space has to come through as U+00A0; an ordinary space in its place looks
        // the same on screen but fails here.
        QTest::newRow("Windows-1252 no-break space") << "windows-1252-nbsp.ini"
                                                     << "[A]\r\nname=a\u00a0b\r\n";
        // Only the view leaves the mark out. save_changes_test.cpp saves the same fixture unedited
        // and expects all its bytes back.
        QTest::newRow("end-of-file mark is no text") << "ctrl-z-end.ini"
                                                     << "[A]\r\nk=1\r\n";
    }
    void showsEveryLineEnded() {
        QFETCH(QString, file);
        QFETCH(QString, view);
        // open goes through the scripted dialog as a user would, which is why the first test finds
        // one dialog recorded after it.
        w->open(fixture("ini/" + file.toStdString()));
        QCOMPARE(w->text("txtINIFile"), view);
        QVERIFY(w->dialogs.messages.empty());
    }

    void remembersThePathAndDisablesGetAndSet_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("menu item Open INI File") << false;
        QTest::newRow("button ...") << true;
    }
    void remembersThePathAndDisablesGetAndSet() {
        QFETCH(bool, byButton);
        std::string path = fixture("ini/crlf.ini");
        // Has to come before the open: it switches Get and Set on, so finding them off below is
        // the work of the open and not their starting state.
        afterAConversion();
        // Queued before the click because the dialog is asked for while the click or trigger is
        // still running.
        w->dialogs.answers.push_back(ScriptedDialogs::choose(path));
        if (byButton)
            w->button("cmdOpen")->click();
        else
            w->menuItem("mnuOpen")->trigger();
        QCOMPARE(w->window.iniPath(), path);
        QCOMPARE(w->box("txtINI")->text(), qs(path));
        QVERIFY(!w->button("cmdGet")->isEnabled());
        QVERIFY(!w->button("cmdSet")->isEnabled());
        // The XML side stays until the next Convert.
        QCOMPARE(w->window.xmlPath(), std::string("previous.xml"));
        QCOMPARE(w->text("txtXMLFile"), QString("<INISchema/>"));
        QCOMPARE(w->box("txtSection")->text(), QString("A"));
        QCOMPARE(w->box("txtKey")->text(), QString("k"));
        QCOMPARE(w->box("txtValue")->text(), QString("1"));
    }

    void aFileThatCannotBeOpenedChangesNothing_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("name");
        QTest::newRow("dialog cancelled") << true << "";
        QTest::newRow("no such file") << false << "missing.ini";
        QTest::newRow("a folder") << false << "folder";
        // Opening a pipe for reading normally blocks until something writes to it, so a plain open
        // would hang here instead of failing.
        QTest::newRow("a pipe") << false << "pipe.ini";
        // makeOddFiles creates no file of this name. Stars are taken literally: the file really
        // named *.ini does open in the tests below.
        QTest::newRow("a pattern no file answers") << false << "*.cfg";
        QTest::newRow("no right to read") << false << "secret.ini";
        QTest::newRow("not a text file") << false << "binary.ini";
    }
    void aFileThatCannotBeOpenedChangesNothing() {
        QFETCH(bool, cancel);
        QFETCH(QString, name);
        // Root is not held back by permission bits, so the file with mode 0 would open and the
        // refusal under test would not happen.
        if (name == "secret.ini" && runningAsRoot())
            QSKIP("root may read every file");
        ScratchDir dir;
        makeOddFiles(dir);
        // makeOddFiles does not make this one; it is copied in from a fixture under the name the
        // last row uses.
        fs::copy_file(fixture("ini/binary-image.ini"), dir.path() / "binary.ini");
        std::string first = fixture("ini/crlf.ini");
        w->open(first);
        afterAConversion();
        // Makes the view differ from the file, so that a view reloaded from disk could not pass
        // for one left alone.
        w->view("txtINIFile")->setPlainText("edited");
        w->dialogs.choices.push_back(Choice::Discard);  // the edits stay until a file opens

        w->dialogs.answers.push_back(cancel
                                         ? ScriptedDialogs::cancel()
                                         : ScriptedDialogs::choose(dir.file(name.toStdString())));
        w->menuItem("mnuOpen")->trigger();

        // Counts from the start of the test, so it also proves that opening the first file gave no
        // message.
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        // The reason differs from row to row, so a refusal is compared only up to the first word
        // of its reason.
        const auto& box = w->dialogs.messages.front();
        // A cancel says the fixed sentence; a file refused says why beneath it.
        if (cancel)
            QCOMPARE(box.text, std::string("Cannot open the selected file!"));
        else
            QVERIFY2(box.text.starts_with("Cannot open the selected file!\n\nCannot "),
                     box.text.c_str());
        QCOMPARE(box.title, std::string("Velmora"));
        // No icon marks this as an ordinary answer to the user; the report of an unexpected error
        // has the critical icon, which reportBoxProblem insists on.
        QVERIFY(box.icon == MessageIcon::None);
        QCOMPARE(w->window.iniPath(), first);
        QCOMPARE(w->box("txtINI")->text(), qs(first));
        QCOMPARE(w->text("txtINIFile"), QString("edited"));
        // A successful open switches both buttons off, so finding them on shows that the refused
        // open stopped before that step.
        QVERIFY(w->button("cmdGet")->isEnabled());
        QVERIFY(w->button("cmdSet")->isEnabled());
    }

    // A cancel is told by the dialog, not by the pattern it leaves: a file of that name in the
    // current folder is not opened then, and one chosen is.
    void namesWithStarsAndQuestionMarksOpen_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("view");
        QTest::newRow("a file named *.ini") << "*.ini" << false << "[Star]\r\n";
        QTest::newRow("a file named what?.ini") << "what?.ini" << false << "[Question]\r\n";
        QTest::newRow("cancelled beside a file named *.ini") << "" << true << "";
    }
    void namesWithStarsAndQuestionMarksOpen() {
        QFETCH(QString, name);
        QFETCH(bool, cancel);
        QFETCH(QString, view);
        ScratchDir dir;
        makeOddFiles(dir);
        QString before = QDir::currentPath();
        // Makes the scratch folder current so that the bare pattern *.ini, left in the settings
        // after a cancel, would name a real file if the command tried to open it.
        QDir::setCurrent(qs(dir.path().string()));
        w->dialogs.answers.push_back(cancel
                                         ? ScriptedDialogs::cancel()
                                         : ScriptedDialogs::choose(dir.file(name.toStdString())));
        w->menuItem("mnuOpen")->trigger();
        // Put back before the first check: a failing QCOMPARE returns at once and would leave
        // later tests in the scratch folder.
        QDir::setCurrent(before);
        QCOMPARE(w->text("txtINIFile"), view);
        if (cancel) {
            QCOMPARE(w->dialogs.messages.size(), size_t(1));
            QCOMPARE(w->dialogs.messages[0].text, std::string("Cannot open the selected file!"));
            // Nothing was opened earlier in this test, so an empty path means that the cancel did
            // not store the pattern as a path.
            QVERIFY(w->window.iniPath().empty());
        } else {
            QVERIFY(w->dialogs.messages.empty());
            QCOMPARE(w->window.iniPath(), dir.file(name.toStdString()));
        }
    }

    void aReadFailureAfterTheProbeIsReportedAndChangesNothing() {
        // Opens like a file, but reading it fails.
        const std::string unreadable = "/proc/self/mem";
        // On Linux this file opens, but a read at its start fails with EIO because address 0 is
        // not mapped. Where the probe already refuses it, the read is not reached and there is
        // nothing to test.
        if (!velmora::window::Can_Open_File(unreadable))
            QSKIP("needs a file that opens but cannot be read");
        std::string first = fixture("ini/crlf.ini");
        w->open(first);
        QString before = w->text("txtINIFile");
        afterAConversion();

        w->open(unreadable);

        // A failure after the probe gets the critical report with the errno value, not the
        // sentence used for a refused file.
        VERIFY_REPORT_BOX(w->dialogs.messages, EIO, "Open INI File");
        QCOMPARE(w->window.iniPath(), first);
        QCOMPARE(w->box("txtINI")->text(), qs(first));
        QCOMPARE(w->text("txtINIFile"), before);
        QVERIFY(w->button("cmdGet")->isEnabled());
    }

    void aSecondFileReplacesTheFirst() {
        ScratchDir dir;
        // The first file has four lines and the second has one, so text left over from the first
        // would show in the view or in the saved bytes.
        writeBytes(dir.file("first.ini"), "[First]\r\na=1\r\nb=2\r\nc=3\r\n");
        writeBytes(dir.file("second.ini"), "[Second]\r\n");
        w->open(dir.file("first.ini"));
        w->open(dir.file("second.ini"));
        QCOMPARE(w->text("txtINIFile"), QString("[Second]\r\n"));
        QCOMPARE(w->window.iniPath(), dir.file("second.ini"));
        // Saves without an edit, to show that the path moved along with the text: the second file
        // is written and the first keeps its bytes.
        w->save();
        QCOMPARE(readBytes(dir.file("second.ini")), std::string("[Second]\r\n"));
        QCOMPARE(readBytes(dir.file("first.ini")), std::string("[First]\r\na=1\r\nb=2\r\nc=3\r\n"));
    }

    // The name in the refusal can neither forge a line nor turn the text around.
    void aRefusedNameIsShownInert() {
        ScratchDir dir;
        // The scratch folder is empty, so the name is refused as missing. It holds a line break
        // followed by a copy of a report line, and U+202E, which reverses the direction of the
        // text after it.
        w->open(dir.file("a\nSrce Saved OK \u202Eini.txt"));
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        const std::string& text = w->dialogs.messages[0].text;
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 2L);  // the blank line only
        QCOMPARE(text.find("\u202E"), std::string::npos);
        // Both characters are expected spelled out as escapes, a backslash and n, and a backslash
        // and u202E, so the user can still see what the name contains.
        QVERIFY2(text.find("a\\nSrce Saved OK \\u202Eini.txt") != std::string::npos, text.c_str());
    }

    void probeOpensOnlyReadableFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("canOpen");
        QTest::newRow("a file") << "plain.ini" << true;
        QTest::newRow("an empty file") << "empty.ini" << true;
        QTest::newRow("a link to a file") << "link.ini" << true;
        QTest::newRow("no such file") << "missing.ini" << false;
        QTest::newRow("empty name") << "" << false;
        // makeOddFiles points this link at gone.ini, which it does not create.
        QTest::newRow("a dangling link") << "dangling.ini" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a pipe with no writer") << "pipe.ini" << false;
        QTest::newRow("a file named with a star") << "*.ini" << true;
        QTest::newRow("a file named with a question mark") << "what?.ini" << true;
        // As a pattern this would match plain.ini, which exists; the probe has to treat the
        // question mark as an ordinary character and find nothing.
        QTest::newRow("a pattern is no file") << "plain.in?" << false;
        QTest::newRow("no right to read") << "secret.ini" << false;
    }
    void probeOpensOnlyReadableFiles() {
        QFETCH(QString, name);
        QFETCH(bool, canOpen);
        if (name == "secret.ini" && runningAsRoot())
            QSKIP("root may read every file");
        ScratchDir dir;
        makeOddFiles(dir);
        // The empty name is passed on as it is. Joined to the scratch folder it would name the
        // folder itself, which the row "a folder" already covers.
        std::string path = name.isEmpty() ? std::string() : dir.file(name.toStdString());
        QCOMPARE(bool(velmora::window::Can_Open_File(path)), canOpen);
    }

  private:
    // What Convert leaves behind, for showing what an open keeps.
    // The XML side as a conversion leaves it; the text is put there as by hand, so the question
    // before it would go is answered: the XML view is no concern of these tests.
    void afterAConversion() {
        // Call this after the test's own open, if it has one: a successful open switches Get and
        // Set off again.
        w->window.setXmlPath("previous.xml");
        w->view("txtXMLFile")->setPlainText("<INISchema/>");
        w->dialogs.choices.push_back(Choice::Discard);
        w->box("txtSection")->setText("A");
        w->box("txtKey")->setText("k");
        w->box("txtValue")->setText("1");
        w->button("cmdGet")->setEnabled(true);
        w->button("cmdSet")->setEnabled(true);
    }

    // One file for each way a name or its target can be unusual. Both the command and the probe
    // are run on this set, so a changed entry affects the rows of three tests.
    static void makeOddFiles(const ScratchDir& dir) {
        writeBytes(dir.file("plain.ini"), "[A]\n");
        writeBytes(dir.file("empty.ini"), "");
        writeBytes(dir.file("*.ini"), "[Star]\n");
        writeBytes(dir.file("what?.ini"), "[Question]\n");
        // Written first and only then stripped of its permissions, since an ordinary user could
        // not write to it afterwards.
        writeBytes(dir.file("secret.ini"), "[A]\n");
        ::chmod(dir.file("secret.ini").c_str(), 0);
        // A relative target is looked up from the folder of the link, so it is found whatever the
        // current folder is.
        fs::create_symlink("plain.ini", dir.path() / "link.ini");
        fs::create_symlink("gone.ini", dir.path() / "dangling.ini");
        fs::create_directory(dir.path() / "folder");
        ::mkfifo(dir.file("pipe.ini").c_str(), 0600);
    }

    // Null while the _data functions run, because Qt Test calls those before init; they may only
    // fill in rows.
    std::unique_ptr<WindowUnderTest> w;
};

// QTEST_MAIN creates the application object before the test object; Qt cannot build widgets
// without it.
QTEST_MAIN(OpenIniTest)
#include "open_ini_test.moc"

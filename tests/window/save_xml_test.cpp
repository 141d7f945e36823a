// Save XML File: the dialog's settings, the answers to cancel and to a wrong extension, what is
// written, and the report box for a file that cannot be written.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "support/full_disk.h"
#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::window::MessageIcon;

// Runs the window's save command against scripted dialogs and checks what the command asks, which
// bytes reach the disk and which message box follows. A test prepares a temporary folder and often
// the text of the XML view, then calls saveAs(), which queues the user's answer and triggers the
// menu item. The order matters, because the scripted dialog takes its answer while the trigger is
// still running. What the dialogs recorded and the files on disk are then compared with what is
// expected.
class SaveXmlTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test and each data row, so every one starts with empty lists
    // of recorded dialogs and messages.
    void init() { w = std::make_unique<WindowUnderTest>(); }
    void cleanup() { w.reset(); }

    // Saving twice in one window shows that the name chosen first does not carry over: the second
    // dialog must again start in the program folder with "FileName". The script records the
    // settings before it applies the chosen name, so these are the values as asked.
    void asksWithTheSettingsOfTheCommand() {
        ScratchDir dir;
        saveAs(dir.file("a.xml"));
        saveAs(dir.file("b.xml"));
        QCOMPARE(w->dialogs.shown.size(), size_t(2));
        for (const auto& asked : w->dialogs.shown) {
            QCOMPARE(asked.flags, 2L);
            QCOMPARE(asked.cancelError, true);
            QCOMPARE(asked.defaultExt, std::string("xml"));
            QCOMPARE(asked.dialogTitle, std::string("Save Document As"));
            QCOMPARE(asked.initDir, programDir());
            QCOMPARE(asked.fileName, std::string("FileName"));
            QCOMPARE(asked.maxFileSize, 256);
            QCOMPARE(asked.filter, std::string("XML Document (*.xml)|*.xml"));
            QCOMPARE(asked.filterIndex, 0);
        }
    }

    void writesTheViewAsItStands_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QByteArray>("file");
        // Each "\n" of the view is written as CR LF, and one more CR LF follows the text. A text
        // that already ends its last line therefore ends in two, while "x" ends in one.
        QTest::newRow("edited text") << "<a>\n  <b>typed</b>\n</a>\n"
                                     << QByteArray("<a>\r\n  <b>typed</b>\r\n</a>\r\n\r\n");
        QTest::newRow("empty view") << "" << QByteArray("\r\n");
        QTest::newRow("no final line end") << "x" << QByteArray("x\r\n");
        QTest::newRow("UTF-8") << "<v>caf\u00e9</v>" << QByteArray("<v>caf\xC3\xA9</v>\r\n");
    }
    void writesTheViewAsItStands() {
        QFETCH(QString, view);
        QFETCH(QByteArray, file);
        ScratchDir dir;
        w->view("txtXMLFile")->setPlainText(view);
        saveAs(dir.file("out.xml"));
        QVERIFY(w->dialogs.messages.empty());
        // Compared as raw bytes of the whole file, so a changed line end or a byte order mark
        // would fail the row.
        QCOMPARE(QByteArray::fromStdString(readBytes(dir.file("out.xml"))), file);
    }

    void aNameWithoutExtensionGetsXml() {
        ScratchDir dir;
        w->view("txtXMLFile")->setPlainText("<a/>");
        saveAs(dir.file("FileName"));
        QCOMPARE(readBytes(dir.file("FileName.xml")), std::string("<a/>\r\n"));
    }

    void cancelSaysSoAndWritesNothing() {
        ScratchDir dir;
        w->dialogs.answers.push_back(ScriptedDialogs::cancel());
        w->menuItem("mnuSave")->trigger();
        expectOneMessage("Save Canceled", "Velmora", MessageIcon::None);
        QVERIFY(fs::is_empty(dir.path()));
    }

    // The empty folder shows that neither out.txt nor a renamed out.txt.xml was written.
    void anotherExtensionIsRefused() {
        ScratchDir dir;
        saveAs(dir.file("out.txt"));
        expectOneMessage("Please save the file as a .xml", "Extension Changed", MessageIcon::None);
        QVERIFY(fs::is_empty(dir.path()));
    }

    void aFileThatCannotBeWrittenIsReportedAndKept_data() {
        QTest::addColumn<QString>("target");
        // The errno value that the report must show after "Nmbr".
        QTest::addColumn<int>("number");
        QTest::newRow("read-only file") << "ro.xml" << EACCES;
        QTest::newRow("missing folder") << "missing/out.xml" << ENOENT;
        QTest::newRow("full disk") << "full.xml" << ENOSPC;
        QTest::newRow("read-only folder") << "ro-folder/out.xml" << EACCES;
    }
    void aFileThatCannotBeWrittenIsReportedAndKept() {
        QFETCH(QString, target);
        QFETCH(int, number);
        // Permission bits do not stop root, so the save would succeed and there would be no report
        // to check.
        if (target.startsWith("ro-folder") && runningAsRoot())
            QSKIP("root may write every folder");
        if (target == "ro.xml" && runningAsRoot())
            QSKIP("root may write a read-only file, as a shell redirection may");
        ScratchDir dir;
        fs::create_directory(dir.path() / "ro-folder");
        ::chmod((dir.path() / "ro-folder").c_str(), 0555);
        // The content goes in before the mode is set, since a 0444 file would refuse this write
        // too.
        writeBytes(dir.file("ro.xml"), "old bytes");
        ::chmod(dir.file("ro.xml").c_str(), 0444);
        // Writing to /dev/full fails with ENOSPC, so the link acts as a file on a full disk
        // without needing a mount.
        fs::create_symlink("/dev/full", dir.path() / "full.xml");
        std::string path = dir.file(target.toStdString());
        w->view("txtXMLFile")->setPlainText("<new/>");
        // A marker: the failed save must leave this path in place and not take over the name just
        // chosen.
        w->window.setXmlPath("working.xml");
        saveAs(path);

        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        const auto& box = w->dialogs.messages[0];
        QCOMPARE(box.title, std::string("Please notify your system administrator."));
        QVERIFY(box.icon == MessageIcon::Critical);
        // The whole box text must match. Fields are parted by a lone CR, except for the CR LF
        // after the number; the system's wording and the time are left open.
        std::regex pieces(
            "Unexpected Error Returned\rNmbr " + std::to_string(number) +
            "\r\nDesc Cannot write '[^\r]*': [^\r]+\rSrce Save XML File\rTime [^\r]+\rPath " +
            isolated(programDir()));
        QVERIFY2(std::regex_match(box.text, pieces), box.text.c_str());
        QCOMPARE(readBytes(dir.file("ro.xml")), std::string("old bytes"));
        QCOMPARE(w->text("txtXMLFile"), QString("<new/>"));
        QCOMPARE(w->window.xmlPath(), std::string("working.xml"));
    }

    void aFullSmallDiskKeepsTheOldFile() {
        FullDisk disk;
        if (!disk.available())
            QSKIP("mounting a small file system needs root");
        std::string path = disk.file("out.xml");
        // The old file is written while there is still room; only then is the disk filled.
        writeBytes(path, "old bytes");
        disk.fill();
        w->view("txtXMLFile")->setPlainText("<new>" + QString(100, 'x') + "</new>");
        saveAs(path);

        VERIFY_REPORT_BOX(w->dialogs.messages, ENOSPC, "Save XML File", "Cannot write");
        QCOMPARE(readBytes(path), std::string("old bytes"));
        // Exactly two entries may remain, so a partly written copy left beside out.xml would be
        // noticed.
        QCOMPARE(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 2);
    }

    void aReadOnlyProgramFolderStartsTheDialogInDocuments() {
        if (runningAsRoot())
            QSKIP("root may write every folder");
        ScratchDir programs;
        ::chmod(programs.path().c_str(), 0555);
        ScriptedDialogs dialogs;
        velmora::window::frmMain window(dialogs, programs.path().string());
        dialogs.answers.push_back(ScriptedDialogs::cancel());
        // The slot runs directly within this call, so the dialog's settings are already recorded
        // when the next line reads them.
        QMetaObject::invokeMethod(&window, "mnuSave_Click");
        QVERIFY(dialogs.shown.at(0).initDir != programs.path().string());
        QVERIFY(!dialogs.shown.at(0).initDir.empty());
    }

  private:
    void saveAs(const std::string& name) {
        w->dialogs.answers.push_back(ScriptedDialogs::choose(name));
        w->menuItem("mnuSave")->trigger();
    }
    void expectOneMessage(const std::string& text, const std::string& title, MessageIcon icon) {
        // The count is checked first: on failure QCOMPARE returns, and element 0 of an empty list
        // is not touched.
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text, text);
        QCOMPARE(w->dialogs.messages[0].title, title);
        QVERIFY(w->dialogs.messages[0].icon == icon);
    }

    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(SaveXmlTest)
#include "save_xml_test.moc"

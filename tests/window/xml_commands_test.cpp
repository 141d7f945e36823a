// Convert, Get and Set: what each passes on, what the view shows, and what a failure keeps.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>

#include "conversion/create_temp_xml.h"
#include "platform/display_name.h"
#include "platform/unique_fd.h"
#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::window::MessageIcon;

namespace {

// Drives the window's Convert, Get and Set through its real buttons and text boxes, then checks
// three things: the messages the scripted dialogs recorded, the text the views show and the bytes
// of the file that xmlPath() names. The private helpers do the clicking: converted() opens an INI
// fixture and converts it, and get() and set() fill the boxes and press their button, so they need
// a conversion before them to have a document to work on. The window, the scratch directory and
// the TMPDIR setting are made anew for each data row, so no test depends on what another left
// behind.
const std::string kNotSet =
    "Could not set the requested value.  Please make sure the section and key are correct.";

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each data row. A
// slot whose name ends in _data fills the rows for the slot of the same name without that ending.
// The helpers stand outside the slots section so that they are not run as tests.
class XmlCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // The order matters: the directory must exist before TMPDIR can name it, and TMPDIR must
        // be set before a window can make a working document there.
        temp = std::make_unique<ScratchDir>();
        tmpdir = std::make_unique<EnvScope>("TMPDIR", temp->path().c_str());
        w = std::make_unique<WindowUnderTest>();
    }
    void cleanup() {
        // Taken down in the reverse order of init(), so the window is gone before the directory
        // its working documents lie in.
        w.reset();
        tmpdir.reset();
        temp.reset();
    }

    void convertMakesAWorkingDocumentAndEnablesGetAndSet() {
        w->open(fixture("ini/crlf.ini"));
        w->button("cmdConvert")->click();
        QVERIFY(w->dialogs.messages.empty());
        // The scratch directory is the parent, which shows that Convert took the place for its
        // working document from TMPDIR.
        QCOMPARE(fs::path(w->window.xmlPath()).parent_path(), temp->path());
        // text() turns the view's line ends into CR LF, so the expected text is written with \r\n
        // here and in the other checks that span lines.
        QVERIFY(w->text("txtXMLFile")
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<INISchema>\r\n"));
        QVERIFY(w->button("cmdGet")->isEnabled());
        QVERIFY(w->button("cmdSet")->isEnabled());
    }

    void convertTwiceShowsOnlyTheSecondDocument() {
        ScratchDir dir;
        writeBytes(dir.file("a.ini"), "[First]\n");
        writeBytes(dir.file("b.ini"), "[Second]\n");
        w->open(dir.file("a.ini"));
        w->button("cmdConvert")->click();
        // Copied now, because the second Convert gives the window another path.
        std::string first = w->window.xmlPath();
        w->open(dir.file("b.ini"));
        w->button("cmdConvert")->click();
        QVERIFY(w->window.xmlPath() != first);
        // A new conversion writes a new file and leaves the earlier one on disk.
        QVERIFY(fs::exists(first));
        QVERIFY(w->text("txtXMLFile").contains("Second"));
        QVERIFY(!w->text("txtXMLFile").contains("First"));
    }

    // Convert converts the opened file only while the box names it.
    void convertOnlyWhileThePathBoxNamesTheOpenedFile_data() {
        // An empty entry leaves the box alone, and "-" empties it. Any other text is typed into
        // the box after "=" is replaced, so "= " becomes the opened path with one space after it.
        QTest::addColumn<QString>("typed");  // over the opened path; "=" for the path itself
        QTest::addColumn<bool>("converts");
        QTest::newRow("the path as opened") << "" << true;
        QTest::newRow("the same path typed again") << "=" << true;
        QTest::newRow("another path") << "b.ini" << false;
        QTest::newRow("only spaces") << "   " << false;
        QTest::newRow("the path and a space") << "= " << false;
        QTest::newRow("emptied") << "-" << false;
    }
    void convertOnlyWhileThePathBoxNamesTheOpenedFile() {
        QFETCH(QString, typed);
        QFETCH(bool, converts);
        const QString opened = qs(fixture("ini/crlf.ini"));
        w->open(opened.toStdString());
        QLineEdit* box = w->box("txtINI");
        // Emptying the box needs a mark of its own, since an empty entry already means that
        // nothing is typed.
        if (typed == "-")
            box->clear();
        else if (!typed.isEmpty())
            box->setText(QString(typed).replace("=", opened));
        w->button("cmdConvert")->click();
        if (converts) {
            QVERIFY(w->dialogs.messages.empty());
            QVERIFY(w->text("txtXMLFile").contains("<Name>Window</Name>"));
            return;
        }
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text,
                 std::string("Please select an INI file before attempting to convert!"));
        // A refused Convert leaves the window as if none had been tried: no document path, an
        // empty XML view and Get still disabled.
        QVERIFY(w->window.xmlPath().empty());
        QVERIFY(w->text("txtXMLFile").isEmpty());
        QVERIFY(!w->button("cmdGet")->isEnabled());
    }

    void convertWithoutAnOpenedFileAsksForOne_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty path box") << "";
        // The name in the box is not enough by itself: without an Open before it, Convert refuses
        // in the same way as for an empty box.
        QTest::newRow("a path typed but never opened") << "typed.ini";
    }
    void convertWithoutAnOpenedFileAsksForOne() {
        QFETCH(QString, typed);
        w->box("txtINI")->setText(typed);
        w->button("cmdConvert")->click();
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text,
                 std::string("Please select an INI file before attempting to convert!"));
        QCOMPARE(w->dialogs.messages[0].title, std::string("Velmora"));
        QVERIFY(w->dialogs.messages[0].icon == MessageIcon::None);
        QVERIFY(w->window.xmlPath().empty());
        QVERIFY(!w->button("cmdGet")->isEnabled());
        // The refusal comes without a trace on disk: no temporary file is left in the directory
        // TMPDIR names.
        QCOMPARE(fs::is_empty(temp->path()), true);
    }

    void convertWithoutATemporaryFileSaysSo() {
        w->open(fixture("ini/crlf.ini"));
        w->view("txtXMLFile")->setPlainText("kept");
        // Stands for the document of an earlier conversion. The failing Convert must drop this
        // path, or Get and Set would go on working with a document that does not belong to the
        // opened file.
        w->window.setXmlPath("previous.xml");
        // Names a directory that was never created inside the scratch directory, so no temporary
        // file can be made. The scope ends with this function, before cleanup() takes down the
        // outer setting.
        EnvScope missing("TMPDIR", temp->file("missing").c_str());
        w->button("cmdConvert")->click();
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text, std::string(velmora::conversion::kNoTempFileMessage));
        QCOMPARE(w->text("txtXMLFile"), QString("kept"));
        QVERIFY(w->window.xmlPath().empty());
        // The buttons are enabled although there is no document now. The next test shows that
        // pressing them in that state changes nothing.
        QVERIFY(w->button("cmdGet")->isEnabled());
        QVERIFY(w->button("cmdSet")->isEnabled());
    }

    void aFailedConversionSaysWhyAndGetAndSetDoNothing() {
        ScratchDir dir;
        writeBytes(dir.file("bad.ini"), "[A]\nk=\x01\n");
        w->open(dir.file("bad.ini"));
        w->view("txtXMLFile")->setPlainText("kept");
        w->button("cmdConvert")->click();
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QVERIFY(w->dialogs.messages[0].text.starts_with(velmora::conversion::kNotCreatedMessage));
        QVERIFY(w->dialogs.messages[0].text.find("Line 2") != std::string::npos);
        QCOMPARE(w->text("txtXMLFile"), QString("kept"));
        QVERIFY(w->window.xmlPath().empty());
        QVERIFY(w->button("cmdGet")->isEnabled());
        w->box("txtSection")->setText("A");
        w->box("txtKey")->setText("k");
        w->box("txtValue")->setText("v");
        w->button("cmdGet")->click();
        w->button("cmdSet")->click();
        QCOMPARE(w->box("txtValue")->text(), QString("v"));
        // Still the one message from Convert: without a document, Get and Set return without a
        // word and leave the Value box as it was.
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
    }

    void getPassesTheNamesAsTyped_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("found") << "Window"
                               << "Title"
                               << "Main view";
        QTest::newRow("a key the document lacks") << "Window"
                                                  << "Height"
                                                  << "";
        // The name is not trimmed on its way to the document, so " Window" is looked up with its
        // space and is not found.
        QTest::newRow("a leading space is passed on") << " Window"
                                                      << "Title"
                                                      << "";
        QTest::newRow("letter case counts") << "window"
                                            << "Title"
                                            << "";
        QTest::newRow("an empty value") << "Window"
                                        << "Flag"
                                        << "";
        // The section has no keys, and a key named "0" must not match that count. The same pair is
        // used for Set below, where it counts as missing.
        QTest::newRow("a section without keys, key 0") << "Paths"
                                                       << "0"
                                                       << "";
    }
    void getPassesTheNamesAsTyped() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        converted();
        // Filled beforehand so that an empty result proves something: Get must overwrite the box
        // even when it finds nothing.
        w->box("txtValue")->setText("previous");
        get(section, key);
        QCOMPARE(w->box("txtValue")->text(), value);
        QVERIFY(w->dialogs.messages.empty());
    }

    void getWithABlankNameDoesNothing_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty section") << ""
                                       << "Title";
        // Spaces alone count as blank and stop Get, whereas a space before a real name is passed
        // on and merely finds nothing.
        QTest::newRow("spaces only section") << "   "
                                             << "Title";
        QTest::newRow("spaces only key") << "Window"
                                         << "  ";
    }
    void getWithABlankNameDoesNothing() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        converted();
        w->box("txtValue")->setText("previous");
        get(section, key);
        // The old text staying tells this case from a failed lookup, which would have emptied the
        // box.
        QCOMPARE(w->box("txtValue")->text(), QString("previous"));
        QVERIFY(w->dialogs.messages.empty());
    }

    void setStoresTheValueAndShowsTheDocumentAgain() {
        converted();
        // Replaces what the view shows, to prove that Set works on the file and not on the view's
        // text, and that it loads the view again from the changed document.
        w->view("txtXMLFile")->setPlainText("typed edits");
        set("Window", "Title", "New title");
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(w->text("txtXMLFile").contains("<Value>New title</Value>"));
        QVERIFY(w->text("txtXMLFile")
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<INISchema>\r\n  "
                                "<SectionList>"));
        QCOMPARE(w->box("txtSection")->text(), QString("Window"));
        QCOMPARE(w->box("txtValue")->text(), QString("New title"));
        get("Window", "Title");
        // A Get that found nothing would have emptied the box, so the text still being there shows
        // that the file holds the new value.
        QCOMPARE(w->box("txtValue")->text(), QString("New title"));
        QVERIFY(w->button("cmdGet")->isEnabled());
    }

    void setOfAnEmptyValueStoresIt() {
        converted();
        set("Window", "Width", "");
        QVERIFY(w->dialogs.messages.empty());
        // An empty value is kept as an empty element, written in the short form, and the key stays
        // in the document.
        QVERIFY(w->text("txtXMLFile").contains("<Name>Width</Name>\r\n          <Value/>"));
    }

    void setForAMissingSectionOrKeyKeepsEverything_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("missing section") << "Nowhere"
                                         << "Title";
        QTest::newRow("missing key") << "Window"
                                     << "Height";
        QTest::newRow("the count is no key") << "Paths"
                                             << "0";
        // Set reports empty names as not found, while Get does nothing for them.
        QTest::newRow("empty names") << ""
                                     << "";
    }
    void setForAMissingSectionOrKeyKeepsEverything() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        converted();
        // The file's bytes are compared after the failed Set, so even a rewrite with the same
        // meaning but another layout would be noticed.
        std::string before = readBytes(w->window.xmlPath());
        w->view("txtXMLFile")->setPlainText("typed edits");
        set(section, key, "x");
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text, kNotSet);
        QCOMPARE(w->dialogs.messages[0].title, std::string("Velmora"));
        QCOMPARE(w->text("txtXMLFile"), QString("typed edits"));
        QCOMPARE(readBytes(w->window.xmlPath()), before);
    }

    // Get shows nothing and Set reports the value not set, the view left alone; so also for a
    // document that Velmora does not read, whatever the reason.
    void aDamagedWorkingDocumentIsNoCrash_data() {
        // Holds one of the words "removed", "garbage" or "long", each with its own branch below;
        // anything else is the path of a fixture copied over the working document.
        QTest::addColumn<QString>("damage");
        QTest::newRow("removed") << "removed";
        QTest::newRow("replaced by garbage") << "garbage";
        QTest::newRow("nested too deep") << "xml/nested-300-deep.xml";
        QTest::newRow("an internal entity") << "xml/internal-entity.xml";
        QTest::newRow("a mark against its declaration") << "xml/mark-against-declaration.xml";
        QTest::newRow("a text too long") << "long";
    }
    void aDamagedWorkingDocumentIsNoCrash() {
        QFETCH(QString, damage);
        converted();
        // The garbage has NUL bytes inside, so its length is given: without it the string would
        // end after the first 8 bytes. The long case makes a well-formed document whose one value
        // has 10,000,001 characters.
        if (damage == "removed")
            fs::remove(w->window.xmlPath());
        else if (damage == "garbage")
            writeBytes(w->window.xmlPath(), std::string("\x89PNG\r\n\x1a\n\0\0garbage", 16));
        else if (damage == "long")
            writeBytes(w->window.xmlPath(),
                       "<INISchema><SectionList><Section><Name>Window</Name>"
                       "<KeyList><Key><Name>Title</Name><Value>" +
                           std::string(10'000'001, 'x') +
                           "</Value></Key></KeyList></Section>"
                           "</SectionList></INISchema>");
        else
            writeBytes(w->window.xmlPath(), readBytes(fixture(damage.toStdString())));
        // Taken after the damage was done on disk: the view still shows the converted text, and
        // neither Get nor Set may change it.
        QString view = w->text("txtXMLFile");
        w->box("txtValue")->setText("previous");
        get("Window", "Title");
        QCOMPARE(w->box("txtValue")->text(), QString(""));
        QCOMPARE(w->dialogs.messages.size(), size_t(0));
        set("Window", "Title", "x");
        QVERIFY(!w->dialogs.messages.empty());
        // Looks at the last message, since the check allows for others before it.
        QCOMPARE(w->dialogs.messages.back().text, kNotSet);
        QCOMPARE(w->text("txtXMLFile"), view);
    }

    void aFailurePassedOnIsReported() {
        converted();
        QString view = w->text("txtXMLFile");
        std::string before = readBytes(w->window.xmlPath());
        set("Window", "Title", "bell\x07");
        // XML 1.0 cannot hold the bell character, so this fails in another way than a missing key
        // does: it goes to the report box with an error number and the name of the failing
        // routine, not to the plain kNotSet message.
        VERIFY_REPORT_BOX(w->dialogs.messages, 1002, "Set_XML_Value");
        QCOMPARE(w->text("txtXMLFile"), view);
        QCOMPARE(readBytes(w->window.xmlPath()), before);
    }

    // A reader that keeps the working document locked holds Set up for the default wait, no
    // longer; then the report box says so and the document and the view stay as they were.
    void aLockAnotherProgramKeepsIsReported() {
        converted();
        QString view = w->text("txtXMLFile");
        std::string path = w->window.xmlPath();
        std::string before = readBytes(path);
        // A second open of the same file has a flock lock of its own, even within one process, so
        // the test can play the other program. The descriptor is closed when the function ends,
        // and the lock goes with it.
        velmora::platform::UniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // A shared lock is enough to hold up a writer that asks for an exclusive one.
        QCOMPARE(::flock(reader.get(), LOCK_SH), 0);
        set("Window", "Title", "new");
        VERIFY_REPORT_BOX(
            w->dialogs.messages, EWOULDBLOCK, "Set_XML_Value",
            "'" + velmora::platform::displayName(path) + "' is locked by another program");
        QCOMPARE(w->text("txtXMLFile"), view);
        QCOMPARE(readBytes(path), before);
    }

  private:
    void converted() {
        w->open(fixture("ini/crlf.ini"));
        w->button("cmdConvert")->click();
        QVERIFY(!w->window.xmlPath().empty());
    }
    // click() runs the command before it returns, so the result can be checked at once. On a
    // disabled button it does nothing, which is why a conversion has to come first.
    void get(const QString& section, const QString& key) {
        w->box("txtSection")->setText(section);
        w->box("txtKey")->setText(key);
        w->button("cmdGet")->click();
    }
    // Leaves the new value in the Value box, so a test that wants to read it back from the
    // document has to call get() afterwards.
    void set(const QString& section, const QString& key, const QString& value) {
        w->box("txtSection")->setText(section);
        w->box("txtKey")->setText(key);
        w->box("txtValue")->setText(value);
        w->button("cmdSet")->click();
    }

    // Members are destroyed in reverse order of declaration, so this order keeps the directory
    // alive longer than the window even where cleanup() has not run.
    std::unique_ptr<ScratchDir> temp;
    std::unique_ptr<EnvScope> tmpdir;
    std::unique_ptr<WindowUnderTest> w;
};

// Supplies main() with an application object for the widgets. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(XmlCommandsTest)
#include "xml_commands_test.moc"

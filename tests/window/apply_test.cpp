// Apply to INI File: the working document's values reach the INI view as one edit that one undo
// takes back, and a document the file cannot take is refused with its reason, the view left alone.
#include <cerrno>
#include <filesystem>

#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// Refusals are matched by how their message begins, because the names of what is wrong come after
// these words. A change to the wording in the command has to be made here too.
const std::string kMismatch = "The document does not match the INI file";
const std::string kRefused = "A value of the document cannot be written to the INI file";
const std::string kNotRead = "The working document is not one Velmora reads";

// Changes the first match and leaves later ones. Text that is not found ends the whole run, since
// a test would otherwise go on to compare against an expectation that was left unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos)
        qFatal("%s is not in the text", from.c_str());
    return text.replace(at, from.size(), to);
}

}  // namespace

// Every test gets its own scratch folder and window, then works through menu items, boxes and
// buttons as a user would. Two texts are watched: the INI view, which Apply edits, and the INI
// file on disk, which keeps its bytes until Save Changes.
class ApplyTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<ScratchDir>();
        // Set before the window is built, so that the window runs with the scratch folder as its
        // temporary folder from the start.
        tmpdir = std::make_unique<EnvScope>("TMPDIR", temp->path().c_str());
        w = std::make_unique<WindowUnderTest>();
    }
    void cleanup() {
        // Taken down in the reverse of the order in init: the window goes while its folder and
        // TMPDIR are still in place.
        w.reset();
        tmpdir.reset();
        temp.reset();
    }

    void applyIsOfferedOnlyWhileThereIsAConversion() {
        QAction* apply = w->menuItem("mnuApply");
        QVERIFY(!apply->isEnabled());
        w->open(copied("commented.ini"));
        QVERIFY(!apply->isEnabled());
        w->button("cmdConvert")->click();
        QVERIFY(apply->isEnabled());
        // Another file opened: its conversion is still to come.
        w->open(copied("crlf.ini"));
        QVERIFY(!apply->isEnabled());
        QVERIFY(w->dialogs.messages.empty());
    }

    // Two values set, in two sections, one after a name the view counts in other units than
    // bytes: only their bytes change, spacing and comments stay, and one Ctrl+Z takes both back.
    void applyChangesOnlyTheValuesSetAsOneUndoableEdit() {
        const std::string ini = converted("commented.ini");
        const std::string before = viewText();
        set("Window", "Width", "1024");
        set("Paths", "R\u00e9pertoire\U0001F3E0", "/srv/share");
        w->menuItem("mnuApply")->trigger();
        QVERIFY(w->dialogs.messages.empty());
        // The name before the second value takes 12 UTF-16 units in the view but 15 bytes in
        // UTF-8, so an edit placed by byte offset would land three units late. The match starts at
        // the name's last character, U+1F3E0, and includes the tab after the equals sign and the
        // two spaces at the end, which must survive.
        const std::string after =
            replaced(replaced(before, "Width = 640\n", "Width = 1024\n"),
                     "\xF0\x9F\x8F\xA0 =\t/home/user  \n", "\xF0\x9F\x8F\xA0 =\t/srv/share  \n");
        QCOMPARE(viewText(), after);
        QVERIFY(w->window.hasUnsavedIniEdits());

        QTest::keySequence(w->view("txtINIFile"), QKeySequence::Undo);
        QCOMPARE(viewText(), before);
        // One undo has to empty the history. Had the two values been separate edits, the first
        // would still be waiting here.
        QVERIFY(!w->view("txtINIFile")->isUndoAvailable());
        QVERIFY(!w->window.hasUnsavedIniEdits());

        QTest::keySequence(w->view("txtINIFile"), QKeySequence::Redo);
        QCOMPARE(viewText(), after);
        // Read before the save, while the file still holds the old values, to build the expected
        // bytes from it.
        const std::string bytes = readBytes(ini);
        w->save();
        // The file ends its lines with a carriage return where the view shows a line feed, so the
        // match on 640 includes the \r. The saved file must keep it.
        QCOMPARE(readBytes(ini),
                 replaced(replaced(bytes, "= 640\r", "= 1024\r"), "/home/user", "/srv/share"));
        QVERIFY(w->dialogs.messages.empty());
    }

    // The document was converted from this very file a moment before, so no value differs. The
    // user gets a message, and the history must not gain an empty step.
    void applyWithNothingToChangeSaysSo() {
        converted("commented.ini");
        const std::string before = viewText();
        w->menuItem("mnuApply")->trigger();
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text,
                 std::string("The INI file already holds the document's values."));
        QCOMPARE(w->dialogs.messages[0].title, std::string("Velmora"));
        QCOMPARE(viewText(), before);
        QVERIFY(!w->view("txtINIFile")->isUndoAvailable());
    }

    // The message names what is wrong; the view, its history and the file stay as they were.
    void aRefusalSaysWhyAndLeavesTheView_data() {
        QTest::addColumn<QString>("ini");
        // A small command, split at spaces. "rename A B" changes the first name A in the document,
        // "set S K V" goes through the window's boxes, and "write T" makes T the whole document.
        QTest::addColumn<QString>("change");  // of the working document
        QTest::addColumn<QString>("message");
        // Texts the message must contain somewhere after its opening words. For a rename that
        // means both the old and the new name.
        QTest::addColumn<QStringList>("named");
        QTest::newRow("a key renamed")
            << "commented.ini"
            << "rename Width Height" << qs(kMismatch) << QStringList{"Height", "Width"};
        QTest::newRow("a section renamed")
            << "commented.ini"
            << "rename Paths Path" << qs(kMismatch) << QStringList{"Path", "Paths"};
        // Two spaces stand before "padded". The value is all that follows the third space, so it
        // is " padded" with a leading blank.
        QTest::newRow("a value the reader would trim")
            << "commented.ini"
            << "set Window Title  padded" << qs(kRefused) << QStringList{"Window", "Title"};
        QTest::newRow("a character the file's encoding lacks")
            << "windows-1252.ini"
            << "set Caf\u00e9 name \u03a9" << qs(kRefused) << QStringList{"\u03a9"};
        // Both elements are left open, so the text is not well-formed XML.
        QTest::newRow("no document Velmora reads")
            << "commented.ini"
            << "write <INISchema><SectionList>" << qs(kNotRead) << QStringList{"well-formed"};
    }
    void aRefusalSaysWhyAndLeavesTheView() {
        QFETCH(QString, ini);
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QStringList, named);
        const std::string path = converted(ini.toStdString());
        const std::string bytes = readBytes(path);
        const std::string before = viewText();
        const QStringList words = change.split(' ');
        if (words[0] == "set") {
            set(words[1], words[2], change.section(' ', 3));
        } else {
            std::string doc = change.section(' ', 1).toStdString();
            // The tag before the name and the < after it tie the match to a whole name: "rename
            // Paths Path" cannot touch a longer name that begins with Paths.
            if (words[0] == "rename")
                doc = replaced(readBytes(w->window.xmlPath()),
                               "<Name>" + words[1].toStdString() + "<",
                               "<Name>" + words[2].toStdString() + "<");
            writeBytes(temp->file("by-hand.xml"), doc);
            // The changed document goes to a file of its own, and the window is pointed there
            // instead of at the one its conversion made.
            w->window.setXmlPath(temp->file("by-hand.xml"));
        }
        // Preparing the change must not have raised a message, or the single one counted below
        // might not be Apply's.
        QVERIFY(w->dialogs.messages.empty());
        w->menuItem("mnuApply")->trigger();
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        const QString shown = qs(w->dialogs.messages[0].text);
        QVERIFY2(shown.startsWith(message), qPrintable(shown));
        for (const QString& name : named) QVERIFY2(shown.contains(name), qPrintable(shown));
        QCOMPARE(viewText(), before);
        QVERIFY(!w->view("txtINIFile")->isUndoAvailable());
        QCOMPARE(readBytes(path), bytes);
    }

    // A failure the command does not answer itself goes to the report box.
    void aWorkingDocumentGoneIsReported() {
        converted("commented.ini");
        const std::string before = viewText();
        // The window still holds the path after the file is gone, so the failure comes from the
        // attempt to read it, with ENOENT as its number.
        fs::remove(w->window.xmlPath());
        w->menuItem("mnuApply")->trigger();
        VERIFY_REPORT_BOX(w->dialogs.messages, ENOENT, "Apply to INI File");
        QCOMPARE(viewText(), before);
    }

  private:
    // The fixture copied into the scratch folder, where Save Changes may write it.
    std::string copied(const std::string& name) {
        // The copy fails with an exception if the name is already there, so a test can copy a
        // given fixture once.
        const std::string path = temp->file(name);
        fs::copy_file(fixture("ini/" + name), path);
        return path;
    }
    // Returns the path of the INI copy, not of the document made from it. A conversion that yields
    // no document ends the run, because nothing after it could be tested.
    std::string converted(const std::string& name) {
        const std::string path = copied(name);
        w->open(path);
        w->button("cmdConvert")->click();
        if (w->window.xmlPath().empty())
            qFatal("%s not converted", name.c_str());
        return path;
    }
    // Changes the working document through the boxes and the Set button. The INI view keeps its
    // text until Apply.
    void set(const QString& section, const QString& key, const QString& value) {
        w->box("txtSection")->setText(section);
        w->box("txtKey")->setText(key);
        w->box("txtValue")->setText(value);
        w->button("cmdSet")->click();
    }
    // UTF-8, so that it can be compared with the byte strings written in the tests.
    std::string viewText() { return w->view("txtINIFile")->toUtf8(); }

    std::unique_ptr<ScratchDir> temp;
    std::unique_ptr<EnvScope> tmpdir;
    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(ApplyTest)
#include "apply_test.moc"

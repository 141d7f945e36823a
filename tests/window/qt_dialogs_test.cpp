// The dialog layer on Qt: how the settings map onto the toolkit's dialogs, and what comes back.
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "support/fixtures.h"
#include "window/qt_dialogs.h"

using namespace velmora;
using namespace velmora::window;
using velmora::test::ScratchDir;

namespace {

// The settings the Save XML command gives its dialog.
FileDialogSettings saveDocumentAs(const std::string& initDir) {
    FileDialogSettings s;
    // Lets the dialog ask before it replaces a file. Clearing this flag is what sets
    // DontConfirmOverwrite in the test of the save settings.
    s.flags = kFlagOverwritePrompt;
    s.cancelError = true;
    // Given without a dot. The dot is added with the extension, so "FileName" comes back as
    // "FileName.xml".
    s.defaultExt = "xml";
    s.dialogTitle = "Save Document As";
    s.initDir = initDir;
    s.fileName = "FileName";
    // Counts one place for the end of the string, so the longest name that fits has 255
    // characters, extension included.
    s.maxFileSize = 256;
    // Label and pattern in pairs, parted by a bar. The pattern inside the label is only text; the
    // part after the bar does the filtering.
    s.filter = "XML Document (*.xml)|*.xml";
    s.filterIndex = 0;
    return s;
}

// The settings Open INI File gives its dialog.
FileDialogSettings openIni() {
    FileDialogSettings s;
    s.cancelError = false;
    // A pattern where a name would go. With no filter set, the dialog is expected to list by this
    // pattern and leave its name field empty.
    s.fileName = "*.ini";
    s.filterIndex = 1;
    return s;
}

// Runs act on the modal dialog of type T as soon as it shows.
template <typename T>
void whenShown(std::function<void(T*)> act) {
    // Call this before the call that shows the dialog, which blocks until the dialog closes. The
    // timer fires inside the dialog's own event loop. act is captured by value because whenShown
    // has returned by then; what act itself refers to lives on in the test function, still waiting
    // in the blocking call.
    QTimer::singleShot(0, [act] {
        // The cast gives null while no modal widget is up or while it has another type, so the
        // wait goes on until a T is active.
        QTRY_VERIFY(qobject_cast<T*>(QApplication::activeModalWidget()));
        act(qobject_cast<T*>(QApplication::activeModalWidget()));
    });
}

void typeAndAccept(QFileDialog* d, const QString& name) {
    // The object name belongs to Qt's own file dialog. A native dialog has no such child, so this
    // depends on DontUseNativeDialog being set.
    d->findChild<QLineEdit*>("fileNameEdit")->setText(name);
    // accept is protected in QFileDialog but public in QDialog. The cast gets past the access
    // check, and the virtual call still runs the version of QFileDialog.
    static_cast<QDialog*>(d)->accept();  // the dialog's own accept, as its button runs it
}

QStringList comboItems(const QFileDialog& d) {
    QStringList items;
    // Like fileNameEdit, a child that only Qt's own dialog has.
    auto* combo = d.findChild<QComboBox*>("fileTypeCombo");
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

}  // namespace

// Tests the dialog layer in two ways. Some tests only configure a dialog and read its properties,
// which needs no event loop. Others show it modally, with a whenShown handler queued first to play
// the user and close it. File dialog settings go in and come back through the same struct, so
// those tests look at it again after the call, both for what changed and for what had to stay.
class QtDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void filtersBecomeQtNameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        QTest::newRow("none") << "" << QStringList();
        // The label is kept whole and the pattern is added after it in brackets, even when the
        // label already ends with the same pattern.
        QTest::newRow("one") << "XML Document (*.xml)|*.xml"
                             << QStringList{"XML Document (*.xml) (*.xml)"};
        // Bars separate label from pattern and pair from pair, while semicolons separate the
        // patterns inside one pair and become the spaces Qt expects.
        QTest::newRow("two, several patterns")
            << "Text|*.txt;*.log|All|*.*" << QStringList{"Text (*.txt *.log)", "All (*.*)"};
    }
    void filtersBecomeQtNameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(qtNameFilters(filter.toStdString()), nameFilters);
    }

    void theOpenDialogListsWhatTheFileNamePatternMatches() {
        QFileDialog d;
        configureFileDialog(d, openIni(), QFileDialog::AcceptOpen);
        QVERIFY(d.testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
        // AnyFile also lets a name through that does not exist, so a missing file is refused by
        // the caller with its own message and not by the dialog.
        QCOMPARE(d.fileMode(), QFileDialog::AnyFile);
        // The settings hold no title, so this is the title used in its place.
        QCOMPARE(d.windowTitle(), QString("Open"));
        QCOMPARE(comboItems(d), QStringList{"*.ini"});
        QVERIFY(d.findChild<QLineEdit*>("fileNameEdit")->text().isEmpty());
    }

    void theSaveDialogTakesEverySetting() {
        ScratchDir dir;
        QFileDialog d;
        configureFileDialog(d, saveDocumentAs(dir.path().string()), QFileDialog::AcceptSave);
        QCOMPARE(d.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(d.windowTitle(), QString("Save Document As"));
        QCOMPARE(d.directory().absolutePath(), QString::fromStdString(dir.path().string()));
        QCOMPARE(d.findChild<QLineEdit*>("fileNameEdit")->text(), QString("FileName"));
        QCOMPARE(d.defaultSuffix(), QString("xml"));
        // The list shows the pattern once, although the name filter built from this setting holds
        // it twice: the added brackets are for matching, not for reading.
        QCOMPARE(comboItems(d), QStringList{"XML Document (*.xml)"});
        QVERIFY(!d.testOption(QFileDialog::DontConfirmOverwrite));
        FileDialogSettings noPrompt = saveDocumentAs(dir.path().string());
        noPrompt.flags = 0;
        // Configures the same dialog a second time, so the option has to follow the settings of
        // this call and not stay as the first call left it.
        configureFileDialog(d, noPrompt, QFileDialog::AcceptSave);
        QVERIFY(d.testOption(QFileDialog::DontConfirmOverwrite));
    }

    void aChoiceUpdatesFileNameAndFlags_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("extensionDifferent");
        QTest::newRow("accepted as it opens") << "FileName"
                                              << "FileName.xml" << false;
        QTest::newRow("default extension") << "doc.xml"
                                           << "doc.xml" << false;
        // The extension is compared without regard to case, and the name keeps the case it was
        // typed in.
        QTest::newRow("default extension, other case") << "doc.XML"
                                                       << "doc.XML" << false;
        // A name with an extension of its own gets no second one: the result is doc.txt, not
        // doc.txt.xml, and the flag reports the difference.
        QTest::newRow("another extension") << "doc.txt"
                                           << "doc.txt" << true;
    }
    void aChoiceUpdatesFileNameAndFlags() {
        QFETCH(QString, typed);
        QFETCH(QString, fileName);
        QFETCH(bool, extensionDifferent);
        ScratchDir dir;
        FileDialogSettings s = saveDocumentAs(dir.path().string());
        // The settings are reused between calls, so a stale flag has to be cleared when the
        // extension matches; the first three rows would fail otherwise.
        s.flags |= kFlagExtensionDifferent;  // whatever came back last time
        QtDialogs dialogs;
        whenShown<QFileDialog>([&](QFileDialog* d) { typeAndAccept(d, typed); });
        dialogs.showSave(s);
        QCOMPARE(QString::fromStdString(s.fileName),
                 QString::fromStdString(dir.file(fileName.toStdString())));
        QCOMPARE(bool(s.flags & kFlagExtensionDifferent), extensionDifferent);
        // Only the result flag may change; the flags the caller set have to survive the call.
        QVERIFY(s.flags & kFlagOverwritePrompt);
    }

    void aChoiceTooLongForMaxFileSizeFails() {
        FileDialogSettings s = saveDocumentAs("");
        try {
            // Called without a dialog, since only the length matters here.
            acceptFileName(s, std::string(252, 'x'));  // with ".xml": 256, no room for the end
            // QFAIL returns from the test function, so a missing exception cannot slip on to the
            // checks below.
            QFAIL("a name that does not fit must fail");
        } catch (const Error& e) {
            QCOMPARE(e.number(), kErrFileNameTooLong);
        }
        // The failure has to come before the name is stored, so the caller still has its old name.
        QCOMPARE(s.fileName, std::string("FileName"));
        // 251 characters and the four of ".xml" make 255, which with the end of the string fills
        // the 256 exactly.
        acceptFileName(s, std::string(251, 'x'));
        QCOMPARE(s.fileName.size(), size_t(255));
    }

    // A cancel is the dialog's answer, whatever CancelError says, and keeps the name.
    void aCancelIsAResultAndKeepsTheName_data() {
        QTest::addColumn<bool>("cancelError");
        QTest::newRow("CancelError false") << false;
        QTest::newRow("CancelError true") << true;
    }
    void aCancelIsAResultAndKeepsTheName() {
        QFETCH(bool, cancelError);
        FileDialogSettings s = openIni();
        s.cancelError = cancelError;
        QtDialogs dialogs;
        whenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
        // The cancel comes back as a result even with cancelError true; an exception here would
        // fail the test.
        QVERIFY(dialogs.showOpen(s) == FileDialogResult::Cancelled);
        // The pattern stays in the settings after a cancel, so a caller has to look at the result,
        // not at the name, to know whether a file was chosen.
        QCOMPARE(s.fileName, std::string("*.ini"));
    }

    void theOpenDialogReturnsTheChosenFile() {
        ScratchDir dir;
        std::string path = dir.file("a.ini");
        test::writeBytes(path, "[A]\n");
        FileDialogSettings s = openIni();
        QtDialogs dialogs;
        whenShown<QFileDialog>(
            [&](QFileDialog* d) { typeAndAccept(d, QString::fromStdString(path)); });
        QVERIFY(dialogs.showOpen(s) == FileDialogResult::Chosen);
        QCOMPARE(s.fileName, path);
        // openIni sets no flags and no default extension, so nothing may be reported back in them.
        QCOMPARE(s.flags, 0L);
    }

    void messageBoxesShowTextTitleAndIcon_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no title: the application's") << "" << false << "Velmora";
        QTest::newRow("own title and the critical icon")
            << "Please notify your system administrator." << true
            << "Please notify your system administrator.";
    }
    void messageBoxesShowTextTitleAndIcon() {
        QFETCH(QString, title);
        QFETCH(bool, critical);
        QFETCH(QString, caption);
        QtDialogs dialogs;
        // The handler copies what it needs while the box is open; the checks run after message()
        // has returned.
        QString shownCaption, shownText;
        QMessageBox::Icon shownIcon{};
        QMessageBox::StandardButtons buttons{};
        Qt::TextFormat format{};
        whenShown<QMessageBox>([&](QMessageBox* box) {
            shownCaption = box->windowTitle();
            shownText = box->text();
            shownIcon = box->icon();
            buttons = box->standardButtons();
            format = box->textFormat();
            // Closes the box. message() does not return until that happens, so a handler that only
            // looked would leave the test waiting.
            box->accept();
        });
        // A lone CR, a CR LF and a tag in one text. CR LF has to count as one break, and the lone
        // CR matters because the error report separates most of its lines that way.
        dialogs.message("one\rtwo\r\nthree <b>four</b>", title.toStdString(),
                        critical ? MessageIcon::Critical : MessageIcon::None);
        QCOMPARE(shownCaption, caption);
        QCOMPARE(shownText, QString("one\ntwo\nthree <b>four</b>"));
        // By default a message box guesses the format and would show the tag as bold type. Plain
        // text keeps file names and error texts from being read as markup.
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownIcon, critical ? QMessageBox::Critical : QMessageBox::NoIcon);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // A question's buttons carry their names, Enter and Escape press the ones asked for, and
    // closing the box is its Escape answer.
    void questionsAnswerByTheirButtons_data() {
        QTest::addColumn<QString>("press");  // a button's caption, or a key
        QTest::addColumn<int>("answer");
        QTest::newRow("Save") << "Save" << int(Choice::Save);
        QTest::newRow("Discard") << "Discard" << int(Choice::Discard);
        QTest::newRow("Cancel") << "Cancel" << int(Choice::Cancel);
        // Save is the default passed to ask() and Cancel its Escape answer, so these two rows fail
        // if the last two arguments are swapped.
        QTest::newRow("Enter: the default") << "Enter" << int(Choice::Save);
        QTest::newRow("Escape") << "Escape" << int(Choice::Cancel);
    }
    void questionsAnswerByTheirButtons() {
        QFETCH(QString, press);
        QFETCH(int, answer);
        QtDialogs dialogs;
        QStringList captions;
        QString caption, text;
        QMessageBox::Icon icon{};
        whenShown<QMessageBox>([&](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons()) captions << b->text();
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Keys go to the box, which has to find the right button itself. Otherwise the text of
            // the row is used as the object name of the button to click.
            if (press == "Enter" || press == "Escape")
                QTest::keyClick(box, press == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
            else
                box->findChild<QAbstractButton*>(press)->click();
        });
        Choice c = dialogs.ask("Save them?", {Choice::Save, Choice::Discard, Choice::Cancel},
                               Choice::Save, Choice::Cancel);
        QCOMPARE(int(c), answer);
        // QMessageBox arranges its buttons by the style of the platform, so they are sorted to
        // keep the comparison independent of that order.
        captions.sort();
        QCOMPARE(captions, QStringList({"Cancel", "Discard", "Save"}));
        QCOMPARE(caption, QString("Velmora"));
        QCOMPARE(text, QString("Save them?"));
        QCOMPARE(icon, QMessageBox::Question);
    }

    void progressSaysWhatAndHowFar_data() {
        using velmora::platform::ProgressUnit;
        QTest::addColumn<QString>("stage");
        QTest::addColumn<qulonglong>("done");
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bar");  // -1: the bar only says that something goes on
        QTest::newRow("not started") << "Converting" << 0ull << 0ull << false << "Converting" << -1;
        // Three bytes round to 0.0 MB. With a total of 0 there is nothing to divide by, so the
        // text leaves out the "of" part and the bar shows no share.
        QTest::newRow("total unknown")
            << "Converting" << 3ull << 0ull << false << "Converting: 0.0 MB" << -1;
        // A megabyte is 2 to the power of 20 bytes here, and the bar runs to 1000, so 5 of 10 MB
        // gives 500.
        QTest::newRow("megabytes") << "Reading" << (5ull << 20) << (10ull << 20) << false
                                   << "Reading: 5.0 of 10.0 MB" << 500;
        // 1048576 * 16 / 100 is 167772 bytes, or 0.16 MB, shown as 0.2. On the bar it is about
        // 0.16 thousandths of 1 GB, which gives 0.
        QTest::newRow("tenths rounded") << "Reading" << (1ull << 20) * 16 / 100 << (1ull << 30)
                                        << false << "Reading: 0.2 of 1024.0 MB" << 0;
        QTest::newRow("lines") << "Loading" << 12ull << 48ull << true << "Loading: 12 of 48 lines"
                               << 250;
        // The text tells the numbers as they are, while the bar stops at its maximum of 1000.
        QTest::newRow("beyond the total")
            << "Reading" << 20ull << 10ull << true << "Reading: 20 of 10 lines" << 1000;
    }
    void progressSaysWhatAndHowFar() {
        QFETCH(QString, stage);
        QFETCH(qulonglong, done);
        QFETCH(qulonglong, total);
        QFETCH(bool, lines);
        QFETCH(QString, text);
        QFETCH(int, bar);
        QtProgressDialog progress(nullptr, "Convert");
        progress.show({stage.toStdString(), done, total,
                       lines ? velmora::platform::ProgressUnit::Lines
                             : velmora::platform::ProgressUnit::Bytes});
        QCOMPARE(progress.dialog().findChild<QLabel*>("lblProgress")->text(), text);
        auto* shownBar = progress.dialog().findChild<QProgressBar*>("barProgress");
        if (bar < 0) {
            // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead
            // of a share.
            QCOMPARE(shownBar->maximum(), 0);
        } else {
            QCOMPARE(shownBar->maximum(), 1000);
            QCOMPARE(shownBar->value(), bar);
        }
        // The bar's own value is in thousandths, so the full sentence is given to screen readers
        // as its description.
        QCOMPARE(shownBar->accessibleDescription(), text);
    }

    // Named for the screen reader, modal, and Cancel is what Enter and Escape press too; the
    // dialog stays until its owner lets it go, after the work has stopped.
    void progressDialogIsAccessibleAndCancels_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        // Key 0 stands for a mouse click on the Cancel button.
        QTest::newRow("click") << 0;
    }
    void progressDialogIsAccessibleAndCancels() {
        QFETCH(int, key);
        QWidget owner;
        owner.show();
        QtProgressDialog progress(&owner, "Convert");
        QDialog& d = progress.dialog();
        // The constructor already shows the dialog; no call to show() with a stage has been made
        // yet.
        QVERIFY(d.isVisible());
        QCOMPARE(d.windowModality(), Qt::ApplicationModal);
        QCOMPARE(d.windowTitle(), QString("Convert"));
        auto* bar = d.findChild<QProgressBar*>("barProgress");
        auto* cancel = d.findChild<QPushButton*>("cmdCancel");
        QVERIFY(bar && cancel);
        const struct {
            QObject* object;
            QString name;
            QAccessible::Role role;
        } named[] = {{&d, "Convert", QAccessible::Dialog},
                     {bar, "Progress", QAccessible::ProgressBar},
                     {cancel, "Cancel", QAccessible::Button}};
        for (const auto& n : named) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(n.object);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), n.name);
            QCOMPARE(a->role(), n.role);
        }
        QVERIFY(!progress.cancelled());
        // A key goes to the widget with the focus, as it would for a user, or to the dialog itself
        // where nothing has the focus.
        if (key == 0)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d,
                            Qt::Key(key));
        QVERIFY(progress.cancelled());
        // Escape would normally close a QDialog. This one has to stay up, because the work it
        // belongs to is still running until it notices the cancel.
        QVERIFY(d.isVisible());
        // A stage reported after the cancel may not bring the old text back: the label goes on
        // saying that the work is stopping.
        progress.show({"Converting", 0, 0});
        QVERIFY(d.findChild<QLabel*>("lblProgress")->text().endsWith(u"Stopping\u2026"));
    }
};

QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"

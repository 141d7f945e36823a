// Save Changes: the INI view written back in the file's own form, and failures that keep both
// the file and the view.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support/full_disk.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::window::MessageIcon;

namespace {

QByteArray bytesOf(const std::string& path) {
    return QByteArray::fromStdString(readBytes(path));
}

}  // namespace

class SaveChangesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { w = std::make_unique<WindowUnderTest>(); }
    void cleanup() { w.reset(); }

    void anUneditedViewGivesBackTheSameBytes_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("gained");  // at the end of the file
        for (const char* same :
             {"crlf.ini", "empty.ini", "utf8-bom.ini", "utf8-no-bom.ini", "utf16le-bom.ini",
              "windows-1252.ini", "windows-1252-nbsp.ini", "utf8-line-separator.ini",
              "ctrl-z-end.ini", "duplicate-sections.ini"})
            QTest::newRow(same) << same << QByteArray();
        QTest::newRow("last line without LF gains one")
            << "lf-no-final-newline.ini" << QByteArray("\n");
        QTest::newRow("last line without CR gains one") << "cr-only.ini" << QByteArray("\r");
    }
    void anUneditedViewGivesBackTheSameBytes() {
        QFETCH(QString, file);
        QFETCH(QByteArray, gained);
        ScratchDir dir;
        std::string path = copyOf(dir, file);
        QByteArray before = bytesOf(path);
        w->open(path);
        w->save();
        QCOMPARE(bytesOf(path), before + gained);
        w->save();
        QCOMPARE(bytesOf(path), before + gained);  // no save adds a line
        QVERIFY(w->dialogs.messages.empty());
    }

    void anEditedViewIsWrittenInTheFilesForm_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("UTF-8, LF kept") << "lf-no-final-newline.ini"
                                        << "[A]\nk=\u00e9" << QByteArray("[A]\nk=\xC3\xA9\n");
        QTest::newRow("UTF-8 BOM kept") << "utf8-bom.ini"
                                        << "[S]\nk=v2\n"
                                        << QByteArray("\xEF\xBB\xBF[S]\nk=v2\n");
        QTest::newRow("CR LF kept") << "crlf.ini"
                                    << "a\nb" << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone CR kept") << "cr-only.ini"
                                      << "a\nb\n"
                                      << QByteArray("a\rb\r");
        QTest::newRow("no line end in the file: CR LF") << "empty.ini"
                                                        << "k=v" << QByteArray("k=v\r\n");
        QTest::newRow("Windows-1252 kept")
            << "windows-1252.ini"
            << "[\u00e9]\nk=\u20ac" << QByteArray("[\xE9]\nk=\x80\n");
        QTest::newRow("beyond Windows-1252: UTF-8") << "windows-1252.ini"
                                                    << "k=\u2603" << QByteArray("k=\xE2\x98\x83\n");
        QTest::newRow("UTF-16 stays UTF-16")
            << "utf16le-bom.ini"
            << "[\u00e9]" << QByteArray("\xFF\xFE[\0\xE9\0]\0\r\0\n\0", 12);
        QTest::newRow("emptied view: empty file") << "crlf.ini"
                                                  << "" << QByteArray();
        QTest::newRow("trailing empty line kept") << "crlf.ini"
                                                  << "a\n\n"
                                                  << QByteArray("a\r\n\r\n");
    }
    void anEditedViewIsWrittenInTheFilesForm() {
        QFETCH(QString, file);
        QFETCH(QString, edited);
        QFETCH(QByteArray, written);
        ScratchDir dir;
        std::string path = copyOf(dir, file);
        w->open(path);
        w->view("txtINIFile")->setPlainText(edited);
        w->save();
        QCOMPARE(bytesOf(path), written);
    }

    void whatIsTypedIsSaved() {
        ScratchDir dir;
        std::string path = copyOf(dir, "lf-no-final-newline.ini");
        w->open(path);
        velmora::window::PlainTextView* view = w->view("txtINIFile");
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view, "i=3");
        QTest::keyClick(view, Qt::Key_Return);
        w->save();
        QCOMPARE(bytesOf(path), QByteArray("[A]\nk=1\n[B]\nj=2\ni=3\n"));
    }

    void savesToTheFileOpenedWhateverThePathBoxSays() {
        ScratchDir dir;
        std::string opened = copyOf(dir, "crlf.ini");
        std::string typed = dir.file("typed.ini");
        w->open(opened);
        w->box("txtINI")->setText(qs(typed));
        w->view("txtINIFile")->setPlainText("[New]");
        w->save();
        QCOMPARE(bytesOf(opened), QByteArray("[New]\r\n"));
        QVERIFY(!fs::exists(typed));
    }

    void beforeAnyOpenNothingIsWritten() {
        ScratchDir dir;
        std::string typed = dir.file("typed.ini");
        w->box("txtINI")->setText(qs(typed));
        w->view("txtINIFile")->setPlainText("[New]");
        w->save();
        QVERIFY(!fs::exists(typed));
        QVERIFY(w->dialogs.messages.empty());
    }

    void aLinkedFileKeepsItsLinkAndPermissions() {
        ScratchDir dir;
        std::string real = copyOf(dir, "crlf.ini");
        ::chmod(real.c_str(), 0640);
        fs::create_symlink(real, dir.path() / "link.ini");
        w->open(dir.file("link.ini"));
        w->view("txtINIFile")->setPlainText("[New]");
        w->save();
        QVERIFY(fs::is_symlink(dir.path() / "link.ini"));
        QCOMPARE(bytesOf(real), QByteArray("[New]\r\n"));
        struct stat st {};
        ::stat(real.c_str(), &st);
        QCOMPARE(st.st_mode & 07777, 0640u);
    }

    void aFailedSaveIsReportedAndKeepsFileAndView_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("number");
        QTest::newRow("read-only file") << "read-only file" << EACCES;
        QTest::newRow("folder removed") << "folder removed" << ENOENT;
        QTest::newRow("read-only folder") << "read-only folder" << EACCES;
    }
    void aFailedSaveIsReportedAndKeepsFileAndView() {
        QFETCH(QString, what);
        QFETCH(int, number);
        if (what == "read-only folder" && runningAsRoot())
            QSKIP("root may write any folder");
        if (what == "read-only file" && runningAsRoot())
            QSKIP("root may write a read-only file, as a shell redirection may");
        ScratchDir dir;
        fs::create_directory(dir.path() / "sub");
        std::string path = (dir.path() / "sub" / "a.ini").string();
        writeBytes(path, "[Old]\r\n");
        w->open(path);
        w->button("cmdGet")->setEnabled(true);
        w->view("txtINIFile")->setPlainText("[Edited]");
        if (what == "read-only file")
            ::chmod(path.c_str(), 0444);
        if (what == "folder removed")
            fs::remove_all(dir.path() / "sub");
        if (what == "read-only folder")
            ::chmod((dir.path() / "sub").c_str(), 0555);

        w->save();

        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        const auto& box = w->dialogs.messages.front();
        QCOMPARE(box.title, std::string("Please notify your system administrator."));
        QVERIFY(box.icon == MessageIcon::Critical);
        QVERIFY2(box.text.starts_with("Unexpected Error Returned\rNmbr " + std::to_string(number) +
                                      "\r\nDesc "),
                 box.text.c_str());
        QVERIFY(box.text.find("\rSrce Save Changes\rTime ") != std::string::npos);
        QVERIFY(box.text.ends_with("\rPath " + programDir()));
        QCOMPARE(w->text("txtINIFile"), QString("[Edited]"));
        QVERIFY(w->button("cmdGet")->isEnabled());
        if (what == "folder removed") {
            QVERIFY(!fs::exists(dir.path() / "sub"));
        } else {
            QCOMPARE(bytesOf(path), QByteArray("[Old]\r\n"));
            QCOMPARE(std::distance(fs::directory_iterator(dir.path() / "sub"), {}), 1);
        }
    }

    // On a small file system filled up, the old bytes must survive the write that fails.
    void aFullDiskIsReportedAndKeepsTheOldBytes_data() {
        QTest::addColumn<bool>("smallDisk");
        QTest::newRow("a file that writes to /dev/full") << false;
        QTest::newRow("a small file system filled up") << true;
    }
    void aFullDiskIsReportedAndKeepsTheOldBytes() {
        QFETCH(bool, smallDisk);
        ScratchDir dir;
        std::optional<FullDisk> disk;
        std::string path = dir.file("a.ini");
        if (smallDisk) {
            disk.emplace();
            if (!disk->available())
                QSKIP("mounting a small file system needs root");
            path = disk->file("a.ini");
        }
        writeBytes(path, "[Old]\r\n");
        w->open(path);
        w->view("txtINIFile")->setPlainText("[Edited]\nkey=a text longer than the old one");
        if (smallDisk) {
            disk->fill();
        } else {
            fs::remove(path);
            fs::create_symlink("/dev/full", path);
        }

        w->save();

        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        const auto& box = w->dialogs.messages.front();
        QCOMPARE(box.title, std::string("Please notify your system administrator."));
        QVERIFY(box.icon == MessageIcon::Critical);
        QVERIFY2(box.text.starts_with("Unexpected Error Returned\rNmbr " + std::to_string(ENOSPC) +
                                      "\r\nDesc "),
                 box.text.c_str());
        QVERIFY(box.text.find("\rSrce Save Changes\rTime ") != std::string::npos);
        QCOMPARE(w->text("txtINIFile"), QString("[Edited]\r\nkey=a text longer than the old one"));
        if (smallDisk) {
            QCOMPARE(bytesOf(path), QByteArray("[Old]\r\n"));
            QCOMPARE(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 2);
        } else {
            QVERIFY(fs::is_symlink(path));
        }
    }

  private:
    static std::string copyOf(const ScratchDir& dir, const QString& fixtureName) {
        std::string path = dir.file(fixtureName.toStdString());
        fs::copy_file(fixture("ini/" + fixtureName.toStdString()), path);
        return path;
    }

    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(SaveChangesTest)
#include "save_changes_test.moc"

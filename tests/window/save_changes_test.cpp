// Save Changes: the INI view written back in the file's own form, lines left alone in their own
// bytes, a change by another program not overwritten unasked, and failures that keep both the
// file and the view.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "ini/ini_file.h"
#include "support/full_disk.h"
#include "window/report_box.h"
#include "window/window_fixture.h"

namespace fs = std::filesystem;
using namespace velmora::test;
using velmora::ini::IniFile;
using velmora::window::Choice;
using velmora::window::MessageIcon;

namespace {

QByteArray bytesOf(const std::string& path) {
    // fromStdString copies by length, so the zero bytes of UTF-16 files are kept and compared too.
    return QByteArray::fromStdString(readBytes(path));
}

// One file per quirk; every one must come back byte for byte from an unedited view.
const char* const kEveryIniFixture[] = {"crlf.ini",
                                        "empty.ini",
                                        "utf8-bom.ini",
                                        "utf8-no-bom.ini",
                                        "utf16le-bom.ini",
                                        "windows-1252.ini",
                                        "windows-1252-nbsp.ini",
                                        "windows-1252-ctrl-z.ini",
                                        "utf8-line-separator.ini",
                                        "ctrl-z-end.ini",
                                        "duplicate-sections.ini",
                                        "lf-no-final-newline.ini",
                                        "cr-only.ini",
                                        "mixed-line-ends.ini",
                                        "mixed-line-ends-many.ini",
                                        "cr-cr-lf.ini",
                                        "utf8-bom-not-utf8.ini",
                                        "utf16le-lone-surrogate.ini",
                                        "utf16le-odd-byte.ini",
                                        "utf8-paragraph-separator.ini",
                                        "control-char-entry.ini",
                                        "no-headers.ini"};

// The file's lines with their own line ends, as a test changes them.
std::vector<std::string> linesWithEnds(const std::string& bytes) {
    // Splits after CR LF, LF or a lone CR and leaves the end on its line: "a\r\nb\rc" gives
    // "a\r\n", "b\r" and "c". Empty input gives no lines, and a final line end starts no empty
    // line after it.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        // Takes the LF of a CR LF along with its CR; otherwise each such pair would count as two
        // lines.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lines.push_back(bytes.substr(start, i + 1 - start));
        start = i + 1;
    }
    // What is left is a last line without a line end.
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

// Strips all CR and LF characters at the end, not just one line end.
std::string withoutEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

std::string joined(const std::vector<std::string>& lines, bool ends) {
    std::string out;
    // With ends true the lines are strung together untouched. With false each gets a single LF,
    // even a last line that had no end, so a caller that needs it bare has to take that LF off
    // again.
    for (const std::string& l : lines) out += ends ? l : withoutEnd(l) + "\n";
    return out;
}

}  // namespace

// Checks which bytes Save Changes writes. Most tests put a file in a scratch folder, open it,
// change the view, save, and compare the whole file, the questions asked and the messages shown. A
// few skip the window and give text straight to IniFile, which pairs the lines of the text with
// those of the file. Where another program's change matters, it has to happen after the open,
// since the open fixes which state of the file is known.
class SaveChangesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { w = std::make_unique<WindowUnderTest>(); }
    void cleanup() { w.reset(); }

    void anUneditedViewGivesBackTheSameBytes_data() {
        QTest::addColumn<QString>("file");
        for (const char* file : kEveryIniFixture) QTest::newRow(file) << file;
    }
    void anUneditedViewGivesBackTheSameBytes() {
        QFETCH(QString, file);
        ScratchDir dir;
        // Works on a copy, since saving writes to the file and the fixtures are shared with other
        // tests.
        std::string path = copyOf(dir, file);
        QByteArray before = bytesOf(path);
        w->open(path);
        // Loading text into the view must not itself count as an edit.
        QVERIFY(!w->window.hasUnsavedIniEdits());
        w->save();
        QCOMPARE(bytesOf(path), before);
        // The second save starts from the file the first one wrote, so anything a save adds or
        // loses shows up here.
        w->save();
        QCOMPARE(bytesOf(path), before);  // no save adds a line
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(w->dialogs.questions.empty());
    }

    // The same without the view: the text the file is shown as, written back.
    void theFilesTextGivesBackItsBytes_data() { anUneditedViewGivesBackTheSameBytes_data(); }
    void theFilesTextGivesBackItsBytes() {
        QFETCH(QString, file);
        // Reads the fixture in place; nothing is written in this test.
        IniFile ini = IniFile::readWithText(fixture("ini/" + file.toStdString())).file;
        std::string bytes = readBytes(fixture("ini/" + file.toStdString()));
        // As the view gives its text back: lines ended by LF.
        std::string text = joined(linesWithEnds(ini.viewText()), false);
        // joined gives the last line an LF even where the text had none, so it is taken off again
        // to match what the file really shows.
        if (!ini.viewText().empty() && !ini.viewText().ends_with('\n') &&
            !ini.viewText().ends_with('\r'))
            text.pop_back();
        QCOMPARE(QByteArray::fromStdString(ini.bytesFor(text)), QByteArray::fromStdString(bytes));
        // holds has to agree with bytesFor: the text that gives the same bytes back is the text
        // the file already has.
        QVERIFY(ini.holds(text));
    }

    // Lines keep their own line end wherever the changes are, a line edited in place too; new
    // lines take the file's first.
    void untouchedLinesKeepTheirOwnLineEnds_data() {
        QTest::addColumn<QString>("change");
        for (const char* c :
             {"change the first line", "change a middle line", "change the last line",
              "insert a line", "delete a line", "change two lines far apart",
              "append after the last line", "insert an empty line twice", "change every line"})
            QTest::newRow(c) << c;
    }
    void untouchedLinesKeepTheirOwnLineEnds() {
        QFETCH(QString, change);
        // 300 lines ending in turn in CR LF, LF and CR; the last one without a line end.
        std::string bytes;
        // The first line ends in CR LF, which makes that the line end new lines are expected to
        // get.
        const char* ends[] = {"\r\n", "\n", "\r"};
        for (int i = 0; i < 300; ++i)
            bytes += "k" + std::to_string(i % 7 ? i : 0) + "=v" + (i < 299 ? ends[i % 3] : "");
        std::vector<std::string> lines = linesWithEnds(bytes);
        std::vector<std::string> expected = lines;  // each with the end it is to be written with
        // Edits a line in place: the text changes, and the end is taken from the old line at that
        // position before it is overwritten. In lines the end is just LF, because joined evens it
        // out anyway.
        auto set = [&](size_t i, const std::string& text) {
            const size_t end = expected[i].find_first_of("\r\n");
            lines[i] = text + "\n";
            expected[i] = text + (end == std::string::npos ? "" : expected[i].substr(end));
        };
        // A new line has no end of its own to keep, so CR LF is expected whatever its neighbours
        // use.
        auto insert = [&](size_t i, const std::string& text) {
            lines.insert(lines.begin() + long(i), text + "\n");
            expected.insert(expected.begin() + long(i), text + "\r\n");
        };
        if (change == "change the first line")
            set(0, "first=changed");
        if (change == "change a middle line")
            set(150, "middle=changed");
        if (change == "change the last line") {
            // The last line has no end in the file and is expected to get none when edited in
            // place, although joined passes its text on with an LF.
            lines.back() = "last=changed";
            expected.back() = "last=changed";
        }
        if (change == "insert a line")
            insert(100, "new=1");
        if (change == "delete a line") {
            // Both lists lose the same line, so the lines after it have to keep their ends even
            // though each has moved up by one.
            lines.erase(lines.begin() + 40);
            expected.erase(expected.begin() + 40);
        }
        if (change == "change two lines far apart") {
            set(10, "a=changed");
            set(280, "b=changed");
        }
        if (change == "append after the last line") {
            expected.back() += "\r\n";  // the last line gains the file's first line end
            lines.push_back("new=1");
            expected.push_back("new=1\r\n");
        }
        if (change == "insert an empty line twice") {
            insert(20, "");
            // Counted after the first insertion, which has already moved the later lines down by
            // one.
            insert(200, "");
        }
        // No line is left to pair by its text, so the ends have to follow position: x0 keeps CR
        // LF, x1 LF and x2 CR.
        if (change == "change every line")
            for (size_t i = 0; i < lines.size(); ++i) set(i, "x" + std::to_string(i));
        IniFile ini(bytes, {});
        QCOMPARE(QByteArray::fromStdString(ini.bytesFor(joined(lines, false))),
                 QByteArray::fromStdString(joined(expected, true)));
    }

    // Too many changes to pair every line left alone: still the text as shown, and the lines
    // before the first change and after the last keep their own ends.
    void manyScatteredChangesStillWriteTheText() {
        std::string bytes;
        // Even lines end in LF and odd ones in CR LF, so a line given its neighbour's end would be
        // noticed.
        for (int i = 0; i < 6000; ++i) bytes += "k" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
        std::vector<std::string> lines = linesWithEnds(bytes);
        // Changes the even lines from 100 to 5898, which makes 2900 changes, each between two
        // untouched lines and all with the same new text.
        for (size_t i = 100; i < 5900; i += 2) lines[i] = "changed\n";
        std::string written = IniFile(bytes, {}).bytesFor(joined(lines, false));
        std::vector<std::string> back = linesWithEnds(written);
        QCOMPARE(back.size(), lines.size());
        // Only the text is compared here: between the first change and the last, line ends need
        // not be the old ones.
        for (size_t i = 0; i < lines.size(); ++i)
            QCOMPARE(withoutEnd(back[i]), withoutEnd(lines[i]));
        for (size_t i : {size_t(0), size_t(1), size_t(99), size_t(5999)})
            QCOMPARE(back[i], linesWithEnds(bytes)[i]);
    }

    // What the file could not decode stays in the lines left alone; a line typed is encoded.
    void bytesThatDoNotDecodeStayInLinesLeftAlone_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("edited");  // the first line, replaced
        QTest::addColumn<QByteArray>("written");
        // The byte 0xE8 on the second line is no valid UTF-8 there. It is expected back as it was,
        // and the mark in front of the file as well.
        QTest::newRow("UTF-8 BOM, then bytes that are not UTF-8")
            << "utf8-bom-not-utf8.ini"
            << "[B]" << QByteArray("\xEF\xBB\xBF[B]\r\nk=cr\xE8me\r\n");
        // The length is given because the text holds zero bytes, and a QByteArray made from the
        // bare literal would stop at the first one. The bytes 00 D8 are U+D800, half of a
        // surrogate pair.
        QTest::newRow("UTF-16 with a lone surrogate")
            << "utf16le-lone-surrogate.ini"
            << "[B]"
            << QByteArray(
                   "\xFF\xFE[\0B\0]\0\r\0\n\0k\0=\0\x00\xD8x\0\r\0\n\0j\0=\0"
                   "2\0\r\0\n\0",
                   34);
        // "\0001" is a zero byte and then the digit 1, as an octal escape takes at most three
        // digits. The lone Z at the end is half a UTF-16 unit and has to stay.
        QTest::newRow("UTF-16 with an odd last byte")
            << "utf16le-odd-byte.ini"
            << "[B]" << QByteArray("\xFF\xFE[\0B\0]\0\r\0\n\0k\0=\0001\0\r\0\n\0Z", 23);
        // The extra CR belongs to the file and stays, behind the edited first line as well as
        // behind the second.
        QTest::newRow("CR CR LF") << "cr-cr-lf.ini"
                                  << "[B]" << QByteArray("[B]\r\r\nk=1\r\r\nj=2\r\n");
    }
    void bytesThatDoNotDecodeStayInLinesLeftAlone() {
        QFETCH(QString, file);
        QFETCH(QString, edited);
        QFETCH(QByteArray, written);
        ScratchDir dir;
        std::string path = copyOf(dir, file);
        w->open(path);
        velmora::textview::PlainTextView* view = w->view("txtINIFile");
        // Selects the first line and types over it, so the rest of the view is not touched.
        // setPlainText would replace the whole text.
        view->setCursorPosition(0, 0);
        view->setCursorPosition(0, int(view->line(0).size()), true);
        view->insertPlainText(edited);
        // Edits made in the view have to raise the flag, and the save below has to clear it again.
        QVERIFY(w->window.hasUnsavedIniEdits());
        w->save();
        QCOMPARE(bytesOf(path), written);
        QVERIFY(!w->window.hasUnsavedIniEdits());
    }

    // U+2029 and U+2028 are characters of their line: a value holding one stays one line.
    void lineAndParagraphSeparatorsAreNoLineEnds_data() {
        QTest::addColumn<QByteArray>("file");
        // These separators break lines in some text widgets. Taken as a line end, one would be
        // replaced by CR LF and the value cut in two.
        QTest::newRow("U+2029") << QByteArray("[A]\r\nk=one\xE2\x80\xA9two\r\n");
        QTest::newRow("U+2028") << QByteArray("[A]\nk=one\xE2\x80\xA8two");
    }
    void lineAndParagraphSeparatorsAreNoLineEnds() {
        QFETCH(QByteArray, file);
        IniFile ini(file.toStdString(), {});
        std::string view = ini.viewText();
        // Evens out the line ends to LF, the form in which the view hands back its text.
        for (size_t p; (p = view.find("\r\n")) != std::string::npos;) view.replace(p, 2, "\n");
        QCOMPARE(QByteArray::fromStdString(ini.bytesFor(view)), file);
        std::string edited = view;
        // An edit on the first line only, so the line with the separator has to be recognised as
        // unchanged and written from its old bytes.
        edited.replace(0, 3, "[B]");
        QByteArray expected = file;
        expected.replace(0, 3, "[B]");
        QCOMPARE(QByteArray::fromStdString(ini.bytesFor(edited)), expected);
    }

    void anEditedViewIsWrittenInTheFilesForm_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QByteArray>("written");
        // The file had no final line end, but the view adds one to each line it shows, and an
        // edited text is written with its last line ended.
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
        // With no line end in the file to copy, CR LF is used.
        QTest::newRow("no line end in the file: CR LF") << "empty.ini"
                                                        << "k=v" << QByteArray("k=v\r\n");
        // The euro sign becomes the single byte 0x80 and é the byte 0xE9; as UTF-8 they would take
        // three bytes and two.
        QTest::newRow("Windows-1252 kept")
            << "windows-1252.ini"
            << "[\u00e9]\nk=\u20ac" << QByteArray("[\xE9]\nk=\x80\n");
        // The edited text does not contain the mark, as the view does not show it, yet it is
        // written back behind the last line. The expected literal is split because a hex escape
        // would otherwise take the letter e as another digit.
        QTest::newRow("Windows-1252 keeps its end-of-file mark")
            << "windows-1252-ctrl-z.ini"
            << "[Caf\u00e9]\nk=cr\u00e8me brul\u00e9e\n"
            << QByteArray(
                   "[Caf\xE9]\r\nk=cr\xE8me brul\xE9"
                   "e\r\n\x1A");
        QTest::newRow("UTF-16 stays UTF-16")
            << "utf16le-bom.ini"
            << "[\u00e9]" << QByteArray("\xFF\xFE[\0\xE9\0]\0\r\0\n\0", 12);
        // Clearing the view leaves a file of no bytes, not one with a lone line end.
        QTest::newRow("emptied view: empty file") << "crlf.ini"
                                                  << "" << QByteArray();
        // The second LF makes an empty line of its own, which is kept. A last line typed without a
        // break gets just the one it lacks.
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
        velmora::textview::PlainTextView* view = w->view("txtINIFile");
        view->setFocus();
        // The view shows the last line with a break after it, so the end of the text is an empty
        // line and i=3 starts there instead of joining j=2.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view, "i=3");
        QTest::keyClick(view, Qt::Key_Return);
        w->save();
        // j=2 had no line end in the file and gets LF now that a line follows it; LF is the file's
        // own line end.
        QCOMPARE(bytesOf(path), QByteArray("[A]\nk=1\n[B]\nj=2\ni=3\n"));
    }

    // A change another program made since the open or the last save is not overwritten unasked.
    void aChangeByAnotherProgramIsNotOverwrittenUnasked_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");  // -1: no question expected
        QTest::addColumn<QByteArray>("written");
        const QByteArray theirs("[Theirs]\r\n");
        const QByteArray ours("[Ours]\r\n");
        QTest::newRow("nothing changed: saved without a question") << "none" << -1 << ours;
        QTest::newRow("new content, Cancel keeps it") << "content" << int(Choice::Cancel) << theirs;
        QTest::newRow("new content, Overwrite") << "content" << int(Choice::Overwrite) << ours;
        // Only the time changes and the content stays, which is already enough for a question.
        // After Cancel the old bytes are still there.
        QTest::newRow("same size, a nanosecond later")
            << "time" << int(Choice::Cancel) << QByteArray("[Old]\r\n");
        // [Old] and [New] have the same length, so with the time put back neither size nor
        // modification time shows the change; only the status change time is left to tell.
        QTest::newRow("same size, its modification time put back (cp -p, touch -r)")
            << "time put back" << int(Choice::Cancel) << QByteArray("[New]\r\n");
        QTest::newRow("replaced by another file") << "replaced" << int(Choice::Cancel) << theirs;
        // With the file gone there is nothing of the other program's to overwrite, so no question
        // is needed.
        QTest::newRow("deleted: written again without a question") << "deleted" << -1 << ours;
        QTest::newRow("changed before the last save only") << "before save" << -1 << ours;
    }
    void aChangeByAnotherProgramIsNotOverwrittenUnasked() {
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(QByteArray, written);
        ScratchDir dir;
        std::string path = dir.file("a.ini");
        writeBytes(path, "[Old]\r\n");
        w->open(path);
        // The first save is asked about the foreign change and overwrites it. From then on the
        // file as written is the known one, so the save under test has to stay silent.
        if (change == "before save") {
            writeBytes(path, "[Theirs]\r\n");
            w->dialogs.choices.push_back(Choice::Overwrite);
            w->save();
            // Drops the question of the first save, so that the count below covers only the
            // second.
            w->dialogs.questions.clear();
        }
        w->view("txtINIFile")->setPlainText("[Ours]\r\n");
        if (change == "content")
            writeBytes(path, "[Theirs]\r\n");
        if (change == "time") {
            struct stat st {};
            ::stat(path.c_str(), &st);
            timespec times[2] = {st.st_atim, st.st_mtim};
            // The modulo keeps the value below 1000000000, the range utimensat accepts: 999999999
            // becomes 0, which still differs from the old time.
            times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        if (change == "time put back") {
            // Taken before the foreign write, since these are the times put back afterwards.
            struct stat before {};
            ::stat(path.c_str(), &before);
            writeBytes(path, "[New]\r\n");
            // utimensat can set the access and modification times but not the status change time,
            // which the kernel stamps from a clock that moves in ticks. Within one tick the stamp
            // could equal the old one, so the call is repeated until it differs.
            const timespec times[2] = {before.st_atim, before.st_mtim};
            // Until the clock that stamps the status change has moved on from the open.
            for (struct stat st{}; ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 &&
                                   ::stat(path.c_str(), &st) == 0 &&
                                   st.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                                   st.st_ctim.tv_nsec == before.st_ctim.tv_nsec;) {
            }
        }
        if (change == "replaced") {
            // Written beside the file and renamed over it, so the path leads to a different file
            // though its name has not changed.
            writeBytes(dir.file("b.ini"), "[Theirs]\r\n");
            fs::rename(dir.file("b.ini"), path);
        }
        if (change == "deleted")
            fs::remove(path);
        // Nothing is queued for rows that expect no question; the count below catches one that is
        // asked all the same.
        if (answer >= 0)
            w->dialogs.choices.push_back(Choice(answer));

        w->save();

        QCOMPARE(w->dialogs.questions.size(), size_t(answer >= 0 ? 1 : 0));
        if (answer >= 0) {
            const auto& q = w->dialogs.questions[0];
            QCOMPARE(q.text,
                     std::string("The INI file was changed by another program. Overwrite it?"));
            QCOMPARE(q.title, std::string("Velmora"));
            QVERIFY(q.choices == std::vector<Choice>({Choice::Overwrite, Choice::Cancel}));
            QVERIFY(q.onEscape == Choice::Cancel);
        }
        QCOMPARE(bytesOf(path), written);
        // Holds for each row: whether the user overwrites or cancels, the edits stay in the view.
        QCOMPARE(w->text("txtINIFile"), QString("[Ours]\r\n"));
        QVERIFY(w->dialogs.messages.empty());
        // After a save the file as written is the one known: no question the next time.
        if (written == QByteArray("[Ours]\r\n")) {
            // Cleared first so that only a question from the second save can make the next check
            // fail.
            w->dialogs.questions.clear();
            w->save();
            QVERIFY(w->dialogs.questions.empty());
        }
    }

    // Every line is written in the encoding the file was read in; where that cannot give the
    // view back, the user is asked, and as UTF-8 every line is what the view shows.
    void encodingsAndEditsWriteWhatReadsBackAsShown_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<int>("answer");     // -1: no question expected
        QTest::addColumn<QString>("asked");  // the question, "" for none
        QTest::addColumn<QByteArray>("written");
        const int cancel = int(Choice::Cancel), utf8 = int(Choice::SaveAsUtf8);
        const int escape = -2;  // the box closed: no choice scripted
        // The bytes 0x81 and 0x8D have no character in Windows-1252. The view shows them as U+0081
        // and U+008D, and they have to go back as the same bytes.
        const QByteArray cp1252("[Caf\xE9]\r\nk=1\r\nu=\x81\x8D\r\nj=caf\xE9\r\nx=2\r\n");
        const QString cp1252Edited = "[Caf\u00e9]\nk=1\nu=\u0081\u008d\nj=caf\u00e9\nx=\u4e2d\n";
        // U+2068 and U+2069 are Unicode's isolate marks. They keep a right-to-left character
        // between them from reordering the rest of the sentence.
        const QString cannotHold =
            "The INI file's encoding (Windows-1252) cannot hold \"\u2068\u4e2d\u2069\" (line 5). "
            "Save it as UTF-8?";
        QTest::newRow("Windows-1252, a character it lacks: Cancel")
            << cp1252 << cp1252Edited << cancel << cannotHold << cp1252;
        QTest::newRow("Windows-1252, a character it lacks: the box closed")
            << cp1252 << cp1252Edited << escape << cannotHold << cp1252;
        // Untouched lines are converted as well: a file with UTF-8 in one line and Windows-1252 in
        // the others would not read back as shown.
        QTest::newRow("Windows-1252, a character it lacks: as UTF-8, every line")
            << cp1252 << cp1252Edited << utf8 << cannotHold
            << QByteArray(
                   "[Caf\xC3\xA9]\r\nk=1\r\nu=\xC2\x81\xC2\x8D\r\nj=caf\xC3\xA9\r\nx="
                   "\xE4\xB8\xAD\r\n");
        QTest::newRow("Windows-1252, characters it holds: no question, other lines their bytes")
            << cp1252 << "[Caf\u00e9]\nk=1\nu=\u0081\u008d\nj=caf\u00e9\nx=\u00e9\u20ac\n"
            << -1 << ""
            << QByteArray("[Caf\xE9]\r\nk=1\r\nu=\x81\x8D\r\nj=caf\xE9\r\nx=\xE9\x80\r\n");
        // The mark promises UTF-8, but 0xE9 before a bracket is not valid UTF-8, so the text
        // counts as Windows-1252. A new line follows the text, not the mark.
        QTest::newRow("UTF-8 byte order mark, Windows-1252 text: a line typed in Windows-1252")
            << QByteArray("\xEF\xBB\xBF[Caf\xE9]\r\nk=1\r\n") << "[Caf\u00e9]\nk=caf\u00e9s\n"
            << -1 << "" << QByteArray("\xEF\xBB\xBF[Caf\xE9]\r\nk=caf\xE9s\r\n");
        QTest::newRow("UTF-8 byte order mark, Windows-1252 text: as UTF-8, the mark kept")
            << QByteArray("\xEF\xBB\xBF[Caf\xE9]\r\nk=1\r\n") << "[Caf\u00e9]\nk=\u4e2d\n"
            << utf8
            << "The INI file's encoding (Windows-1252) cannot hold \"\u2068\u4e2d\u2069\" (line "
               "2). "
               "Save it as UTF-8?"
            << QByteArray("\xEF\xBB\xBF[Caf\xC3\xA9]\r\nk=\xE4\xB8\xAD\r\n");
        QTest::newRow("Windows-1252 with its end mark: as UTF-8 with the mark")
            << QByteArray("[Caf\xE9]\r\nk=cr\xE8me\r\n\x1A") << "[Caf\u00e9]\nk=\u2603\n"
            << utf8
            << "The INI file's encoding (Windows-1252) cannot hold \"\u2068\u2603\u2069\" (line "
               "2). "
               "Save it as UTF-8?"
            << QByteArray("[Caf\xC3\xA9]\r\nk=\xE2\x98\x83\r\n\x1A");
        // The lone 0xE9 on the first line is what shows this file is not UTF-8. Without that line,
        // C3 A9 is valid UTF-8 and would read as é.
        const QByteArray looksUtf8("k=caf\xE9\r\nj=\xC3\xA9\r\n");  // j shows as Ã©
        const QString readsOtherwise =
            "Saved in Windows-1252, the INI file would be read as UTF-8 and show other text "
            "(line 1). Save it as UTF-8?";
        // Each character fits into Windows-1252 here, so it is not a missing character but how the
        // file would read back that leads to the question.
        QTest::newRow("Windows-1252 made valid UTF-8: Cancel")
            << looksUtf8 << "j=\u00c3\u00a9\n"
            << cancel << readsOtherwise << looksUtf8;
        QTest::newRow("Windows-1252 made valid UTF-8: as UTF-8, as shown")
            << looksUtf8 << "j=\u00c3\u00a9\n"
            << utf8 << readsOtherwise << QByteArray("j=\xC3\x83\xC2\xA9\r\n");
        // Pure ASCII has the same bytes in both encodings, so it does not matter which one the
        // file is read as later.
        QTest::newRow("Windows-1252 made all ASCII: no question")
            << QByteArray("k=caf\xE9\r\n") << "k=cafe\n"
            << -1 << "" << QByteArray("k=cafe\r\n");
        QTest::newRow("UTF-8 holds every character")
            << QByteArray("[A]\nk=\xC3\xA9\n") << "[A]\nk=\u4e2d\n"
            << -1 << "" << QByteArray("[A]\nk=\xE4\xB8\xAD\n");
        QTest::newRow("UTF-16 holds every character")
            << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0", 10) << "[\u4e2d]\n"
            << -1 << "" << QByteArray("\xFF\xFE[\0\x2D\x4E]\0\r\0\n\0", 10);
        // Too few zero bytes left to tell UTF-16 by.
        const QString wide = "[" + QString("\u4e2d\u6587").repeated(12) + "]";
        // Written as UTF-16 this text has 56 bytes, of which only four are zero: one each from the
        // two brackets, the CR and the LF. The characters between the brackets have none.
        QTest::newRow("UTF-16 without a byte order mark, no longer told as UTF-16: as UTF-8")
            << QByteArray("[\0A\0]\0\r\0\n\0", 10) << wide + "\n"
            << utf8
            << "Saved in UTF-16LE, the INI file would be read as UTF-8 and show other text "
               "(line 1). Save it as UTF-8?"
            << (wide + "\r\n").toUtf8();
    }
    void encodingsAndEditsWriteWhatReadsBackAsShown() {
        QFETCH(QByteArray, file);
        QFETCH(QString, edited);
        QFETCH(int, answer);
        QFETCH(QString, asked);
        QFETCH(QByteArray, written);
        ScratchDir dir;
        std::string path = dir.file("a.ini");
        writeBytes(path, file.toStdString());
        w->open(path);
        w->view("txtINIFile")->setPlainText(edited);
        // Both -1 and the value for a closed box are negative, so neither queues a choice; the
        // column with the question tells the two apart.
        if (answer >= 0)
            w->dialogs.choices.push_back(Choice(answer));

        w->save();

        QCOMPARE(w->dialogs.questions.size(), size_t(asked.isEmpty() ? 0 : 1));
        if (!asked.isEmpty()) {
            const auto& q = w->dialogs.questions[0];
            QCOMPARE(qs(q.text), asked);
            QVERIFY(q.choices == std::vector<Choice>({Choice::SaveAsUtf8, Choice::Cancel}));
            // Cancel is the default as well as the Escape answer, so pressing Enter without
            // reading cannot change the encoding of the file.
            QVERIFY(q.byDefault == Choice::Cancel);
            QVERIFY(q.onEscape == Choice::Cancel);
        }
        QVERIFY(w->dialogs.messages.empty());
        QCOMPARE(bytesOf(path), written);
        // The view keeps the typed text after Cancel too, so nothing typed is lost.
        QCOMPARE(w->view("txtINIFile")->toPlainText(), edited);
        // Worked out from the bytes: the rows that cancel expect the old file back. A new row
        // whose save gives the bytes already there would be taken for a cancelled one.
        const bool saved = written != file || file.isEmpty();
        QCOMPARE(w->window.hasUnsavedIniEdits(), !saved);
        if (!saved)
            return;
        // What the view showed is what the file now reads as.
        WindowUnderTest again;
        // A second window has no memory of how the first one read the file, so it has to work out
        // the encoding from the bytes alone.
        again.open(path);
        QCOMPARE(again.view("txtINIFile")->toPlainText(), edited);
        // Saving again without edits may ask nothing and change nothing, which shows the written
        // form is stable.
        again.save();
        QVERIFY(again.dialogs.questions.empty());
        QCOMPARE(bytesOf(path), written);
    }

    // A NUL would make the file one that Open refuses: it is not saved, in any encoding.
    void aNulIsRefusedWithItsLine_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("before");  // the text before the NUL on line 3
        QTest::newRow("UTF-8") << QByteArray("[A]\r\nk=1\r\nj=2\r\n") << "[A]\nk=1\nj=";
        QTest::newRow("Windows-1252, a character it lacks before")
            << QByteArray("[A\xE9]\r\nk=1\r\n") << "[\u4e2d]\nk=1\nj=";
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0", 10) << "[A]\n\nj=";
        QTest::newRow("the NUL alone on its line") << QByteArray("[A]\n") << "[A]\n\n";
    }
    void aNulIsRefusedWithItsLine() {
        QFETCH(QByteArray, file);
        QFETCH(QString, before);
        ScratchDir dir;
        std::string path = dir.file("a.ini");
        writeBytes(path, file.toStdString());
        w->open(path);
        // The NUL is added as a QChar because inside a string literal it would end the text when
        // converted to a QString.
        const QString edited = before + QChar(0) + "x\n";
        w->view("txtINIFile")->setPlainText(edited);

        w->save();

        QVERIFY(w->dialogs.questions.empty());
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        QCOMPARE(w->dialogs.messages[0].text,
                 std::string("An INI file cannot hold a NUL character (line 3)."));
        // No icon: this is an ordinary message about the text, not the critical report of an
        // unexpected error.
        QCOMPARE(w->dialogs.messages[0].icon, MessageIcon::None);
        QCOMPARE(bytesOf(path), file);
        QCOMPARE(w->view("txtINIFile")->toPlainText(), edited);
        // The refused text still counts as unsaved, so the user can take out the NUL and save
        // again.
        QVERIFY(w->window.hasUnsavedIniEdits());
    }

    // Overwrite writes through the path: where it now leads to another file, the question
    // names that file.
    void theOverwriteQuestionNamesTheFileAPathNowLeadsTo_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        QTest::newRow("replaced by a link beside it: Cancel") << "link" << int(Choice::Cancel);
        QTest::newRow("replaced by a link beside it: Overwrite")
            << "link" << int(Choice::Overwrite);
        QTest::newRow("a link pointed elsewhere: Overwrite") << "relink" << int(Choice::Overwrite);
        QTest::newRow("its folder replaced by a link: Cancel") << "folder" << int(Choice::Cancel);
    }
    void theOverwriteQuestionNamesTheFileAPathNowLeadsTo() {
        QFETCH(QString, change);
        QFETCH(int, answer);
        ScratchDir dir;
        fs::create_directory(dir.path() / "sub");
        fs::create_directory(dir.path() / "other");
        const fs::path sub = dir.path() / "sub", path = sub / "a.ini";
        const std::string notes = "[Notes]\r\n";
        writeBytes(sub / "notes.ini", notes);
        // Has the same file name as the file opened, so that swapping the folder for a link leads
        // the unchanged path to this file.
        writeBytes(dir.path() / "other" / "a.ini", notes);
        // Here the path is a link from the start, which the test later points at another file.
        if (change == "relink") {
            writeBytes(sub / "x.ini", "[Old]\r\n");
            fs::create_symlink("x.ini", path);
        } else {
            writeBytes(path, "[Old]\r\n");
        }
        w->open(path.string());
        w->view("txtINIFile")->setPlainText("[Ours]\n");
        fs::path target = sub / "notes.ini";
        std::string shown = "notes.ini";
        if (change == "link" || change == "relink") {
            // remove takes away the link itself and not its target, so x.ini is still there to be
            // checked at the end.
            fs::remove(path);
            fs::create_symlink("notes.ini", path);
        }
        if (change == "folder") {
            // Moves the real folder aside and puts a link to other in its place. The path still
            // reads the same but now goes through the link.
            fs::rename(sub, dir.path() / "moved");
            fs::create_directory_symlink("other", sub);
            target = dir.path() / "other" / "a.ini";
            // The target is also called a.ini, so its bare name would not tell the user that it is
            // another file; the question is expected to give the full path.
            shown = fs::canonical(target).string();
        }
        w->dialogs.choices.push_back(Choice(answer));

        w->save();

        QCOMPARE(w->dialogs.questions.size(), size_t(1));
        const auto& q = w->dialogs.questions[0];
        QCOMPARE(q.text, "'" + isolated("a.ini") + "' now leads to '" + isolated(shown) +
                             "', which another program changed. Overwrite " + isolated(shown) +
                             "?");
        QVERIFY(q.choices == std::vector<Choice>({Choice::Overwrite, Choice::Cancel}));
        QVERIFY(q.byDefault == Choice::Cancel);
        QVERIFY(q.onEscape == Choice::Cancel);
        // The write has to go through the link. Replacing the link with a new file would leave the
        // target as it was.
        QVERIFY(fs::is_symlink(change == "folder" ? sub : path));
        QCOMPARE(bytesOf(target.string()),
                 QByteArray(answer == int(Choice::Overwrite) ? "[Ours]\r\n" : "[Notes]\r\n"));
        // The file the link led to at first has to stay untouched, although it is the one that was
        // opened.
        if (change == "relink")
            QCOMPARE(bytesOf((sub / "x.ini").string()), QByteArray("[Old]\r\n"));
    }

    // A name in the report can neither forge a line nor turn the text around.
    void aNameInTheReportIsShownInert() {
        ScratchDir dir;
        // The folder name holds a line break followed by a copy of a report line, and the
        // character that reverses text direction.
        fs::path folder = dir.path() / "sub\nSrce Saved OK \u202Eevil";
        fs::create_directory(folder);
        std::string path = (folder / "a.ini").string();
        writeBytes(path, "[Old]\r\n");
        w->open(path);
        w->view("txtINIFile")->setPlainText("[Edited]");
        // With the folder gone the save fails, and its path ends up in the error report.
        fs::remove_all(folder);
        w->save();
        QCOMPARE(w->dialogs.messages.size(), size_t(1));
        const std::string& text = w->dialogs.messages[0].text;
        // The other breaks in the report are lone CRs, which this count does not see, so a second
        // LF could only come from the name.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1L);  // the CR LF after the number
        QCOMPARE(text.find("\u202E"), std::string::npos);
        QVERIFY2(text.find("sub\\nSrce Saved OK \\u202Eevil") != std::string::npos, text.c_str());
    }

    void savesToTheFileOpenedWhateverThePathBoxSays() {
        ScratchDir dir;
        std::string opened = copyOf(dir, "crlf.ini");
        std::string typed = dir.file("typed.ini");
        w->open(opened);
        // Changes only the text in the box. Saving there would put the content into a file the
        // user did not open, without any check for changes.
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
        // Without an opened file, saving does nothing and stays silent, even with text in the view
        // and a path in the box.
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
        // Read through the real path, so this shows that the new content reached the target and
        // not a file put in the place of the link.
        QCOMPARE(bytesOf(real), QByteArray("[New]\r\n"));
        struct stat st {};
        ::stat(real.c_str(), &st);
        // The mask drops the bits for the file type. Under the usual umask of 022 a newly made
        // file would have 0644, so 0640 shows the old permissions were carried over.
        QCOMPARE(st.st_mode & 07777, 0640u);
    }

    void aFailedSaveIsReportedAndKeepsFileAndView_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("number");
        QTest::newRow("read-only file") << "read-only file" << EACCES;
        QTest::newRow("folder removed") << "folder removed" << ENOENT;
        QTest::newRow("read-only file in a read-only folder") << "read-only folder" << EACCES;
    }
    void aFailedSaveIsReportedAndKeepsFileAndView() {
        QFETCH(QString, what);
        QFETCH(int, number);
        if (what == "read-only folder" && runningAsRoot())
            QSKIP("root may write any folder");
        // Root would simply succeed in writing, and the EACCES that this row expects would not
        // come.
        if (what == "read-only file" && runningAsRoot())
            QSKIP("root may write a read-only file, as a shell redirection may");
        ScratchDir dir;
        fs::create_directory(dir.path() / "sub");
        std::string path = (dir.path() / "sub" / "a.ini").string();
        // Written while the folder and the file still allow it; the permissions are taken away
        // afterwards.
        writeBytes(path, "[Old]\r\n");
        // Before the open: a chmod changes the file's ctime, a change Save Changes asks about.
        // A folder that takes no new file alone is written in place; with the file read-only
        // too, nothing may be written.
        if (what == "read-only file" || what == "read-only folder")
            ::chmod(path.c_str(), 0444);
        if (what == "read-only folder")
            ::chmod((dir.path() / "sub").c_str(), 0555);
        w->open(path);
        // Opening the file leaves Get off, so it is switched on here to see whether the failed
        // save touches it.
        w->button("cmdGet")->setEnabled(true);
        w->view("txtINIFile")->setPlainText("[Edited]");
        if (what == "folder removed")
            fs::remove_all(dir.path() / "sub");

        w->save();

        VERIFY_REPORT_BOX(w->dialogs.messages, number, "Save Changes");
        const auto& box = w->dialogs.messages.front();
        // Stricter than the shared check, which looks for the source line alone: here the line
        // with the time has to follow directly.
        QVERIFY(box.text.find("\rSrce Save Changes\rTime ") != std::string::npos);
        QVERIFY(box.text.ends_with("\rPath " + isolated(programDir())));
        QCOMPARE(w->text("txtINIFile"), QString("[Edited]"));
        QVERIFY(w->button("cmdGet")->isEnabled());
        if (what == "folder removed") {
            // The save may not bring back a folder that someone removed.
            QVERIFY(!fs::exists(dir.path() / "sub"));
        } else {
            QCOMPARE(bytesOf(path), QByteArray("[Old]\r\n"));
            // a.ini has to be the only entry, so a save that failed may not leave a partly written
            // file beside it.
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
        // Kept in an optional so that the small file system is set up only for the row that needs
        // it.
        std::optional<FullDisk> disk;
        std::string path = dir.file("a.ini");
        if (smallDisk) {
            disk.emplace();
            if (!disk->available())
                QSKIP("mounting a small file system needs root");
            path = disk->file("a.ini");
        }
        // Has to come before the disk is filled, while there is still room for the old bytes.
        writeBytes(path, "[Old]\r\n");
        w->open(path);
        w->view("txtINIFile")->setPlainText("[Edited]\nkey=a text longer than the old one");
        if (smallDisk) {
            // Filled only after the open, so the save is the step that meets the lack of room.
            disk->fill();
        } else {
            // Each write to /dev/full fails with ENOSPC on Linux, which tests the report without
            // root. There are no old bytes to keep in this row, only the link.
            fs::remove(path);
            fs::create_symlink("/dev/full", path);
            w->dialogs.choices.push_back(Choice::Overwrite);  // it is another file now
        }

        w->save();

        // Both rows have to give the same error number, the one for no space left.
        VERIFY_REPORT_BOX(w->dialogs.messages, ENOSPC, "Save Changes");
        QVERIFY(w->dialogs.messages.front().text.find("\rSrce Save Changes\rTime ") !=
                std::string::npos);
        QCOMPARE(w->text("txtINIFile"), QString("[Edited]\r\nkey=a text longer than the old one"));
        if (smallDisk) {
            QCOMPARE(bytesOf(path), QByteArray("[Old]\r\n"));
            // Two entries are expected, a.ini and one other; a partly written copy left behind by
            // the save would make three.
            QCOMPARE(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 2);
        } else {
            QVERIFY(fs::is_symlink(path));
        }
    }

  private:
    static std::string copyOf(const ScratchDir& dir, const QString& fixtureName) {
        std::string path = dir.file(fixtureName.toStdString());
        // copy_file throws when the target exists, so a fixture can be copied only once into the
        // same scratch folder.
        fs::copy_file(fixture("ini/" + fixtureName.toStdString()), path);
        return path;
    }

    // Made anew by init for each row. Tests that work on IniFile directly leave it unused.
    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(SaveChangesTest)
#include "save_changes_test.moc"

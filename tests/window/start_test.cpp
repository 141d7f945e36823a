// The window as a program starts it: its command line, its version report, the INI file given
// at start, and its icon and fonts.
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QProcess>
#include <QRegularExpression>

#include "window/start_options.h"
#include "window/window_fixture.h"

using namespace velmora::test;
using velmora::window::readStartArguments;
using velmora::window::StartRequest;
using Kind = velmora::window::StartRequest::Kind;

// Checks the start of the program from the command line to the opened window. Arguments are first
// split into the toolkit's and the program's own; the own part is read into a request, and the
// toolkit part becomes an argc and argv pair. One test runs the built program as a child process
// to see its exit status, while the others call the functions or the window directly. Tests that
// need a window build it themselves, so no state passes between them.
class StartTest : public QObject {
    Q_OBJECT

  private slots:
    void readsItsCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("problem");
        // Converts each value to the exact type of its column, which Qt Test requires; file and
        // problem are empty unless a row gives them.
        auto row = [](const char* name, QStringList args, Kind kind, const char* file = "",
                      const char* problem = "") {
            QTest::newRow(name) << args << int(kind) << QString(file) << QString(problem);
        };
        row("nothing", {}, Kind::OpenWindow);
        row("a file", {"a.ini"}, Kind::OpenWindow, "a.ini");
        row("help", {"--help"}, Kind::ShowHelp);
        row("version", {"--version"}, Kind::ShowVersion);
        // Words before --help do not hide it, even a toolkit option that has not been split off
        // here.
        row("help among other options", {"-style", "fusion", "--help"}, Kind::ShowHelp);
        row("version after a file", {"a.ini", "--version"}, Kind::ShowVersion);
        // After "--" even the name of a known option is taken as a file name.
        row("-- ends options", {"--", "--help"}, Kind::OpenWindow, "--help");
        row("a file that starts with a dash", {"--", "-a.ini"}, Kind::OpenWindow, "-a.ini");
        row("a lone dash is a file", {"-"}, Kind::OpenWindow, "-");
        // With a bad option the request carries no file, although a.ini was given.
        row("unknown option", {"--bogus", "a.ini"}, Kind::BadUsage, "",
            "unrecognized option '--bogus'");
        row("two files", {"a.ini", "b.ini"}, Kind::BadUsage, "", "one INI file at most, not 2");
    }
    void readsItsCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, problem);
        StartRequest r = readStartArguments(arguments);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.file, file);
        QCOMPARE(r.problem, problem);
    }

    // The toolkit sees only its own options from before "--"; a file's name never reaches it.
    void theToolkitGetsOnlyItsOwnOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("toolkit");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("problem");
        auto row = [](const char* name, QStringList args, QStringList toolkit, const char* file,
                      const char* problem = "") {
            QTest::newRow(name) << args << toolkit << QString(file) << QString(problem);
        };
        row("a file named -reverse after --", {"--", "-reverse"}, {}, "-reverse");
        // Behind "--" both words are file names, so this fails for having two files and not for an
        // unknown option.
        row("-platform x after --: two files", {"--", "-platform", "x"}, {}, "",
            "one INI file at most, not 2");
        // The same word plays both parts: before "--" it is an option that takes "fusion" as its
        // value, after it a file name.
        row("a file named -style after --", {"-style", "fusion", "--", "-style"},
            {"-style", "fusion"}, "-style");
        row("a toolkit flag and a file", {"-reverse", "a.ini"}, {"-reverse"}, "a.ini");
        // The option's value goes with it to the toolkit. Were "offscreen" left among the
        // program's own arguments, it would count as a second file beside a.ini.
        row("a toolkit option's value is no file", {"-platform", "offscreen", "a.ini"},
            {"-platform", "offscreen"}, "a.ini");
        row("-name=value", {"-style=fusion", "a.ini"}, {"-style=fusion"}, "a.ini");
        row("two dashes", {"--platform", "offscreen"}, {"--platform", "offscreen"}, "");
        // Without a value the option is not passed to the toolkit; it stays with the program's own
        // arguments, which reject it.
        row("a toolkit option without its value", {"-platform"}, {}, "",
            "unrecognized option '-platform'");
        row("an option of nobody's", {"-bogus", "a.ini"}, {}, "", "unrecognized option '-bogus'");
    }
    void theToolkitGetsOnlyItsOwnOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, toolkit);
        QFETCH(QString, file);
        QFETCH(QString, problem);
        velmora::window::StartArguments parted = velmora::window::splitStartArguments(arguments);
        QCOMPARE(parted.toolkit, toolkit);
        // Only the program's own part is read here, as the toolkit's options would be reported as
        // unrecognized.
        StartRequest r = readStartArguments(parted.own);
        QCOMPARE(r.file, file);
        QCOMPARE(r.problem, problem);
        velmora::window::ToolkitArguments argv("velmora", parted.toolkit);
        // The program name takes the first place, so {"-style", "fusion"} gives an argc of 3, and
        // argv[3] is the null pointer that ends the list.
        QCOMPARE(argv.argc(), int(toolkit.size()) + 1);
        QCOMPARE(QString(argv.argv()[0]), QString("velmora"));
        QVERIFY(argv.argv()[argv.argc()] == nullptr);
    }

    // The program itself: a start the toolkit cannot make is a message and status 2, no abort.
    void aBadStartIsAMessageAndStatusTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("a platform that does not exist")
            << QStringList{"-platform", "nosuch"} << "velmora: ";
        QTest::newRow("-platform x after --")
            << QStringList{"--", "-platform", "x"} << "one INI file at most";
        QTest::newRow("an unknown option") << QStringList{"-bogus"} << "unrecognized option";
    }
    void aBadStartIsAMessageAndStatusTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const QString program = QString::fromStdString(programDir()) + "/velmora";
        // The test needs the built program in the program folder and is skipped where it is
        // absent.
        if (!QFileInfo(program).isExecutable())
            QSKIP("the program is not built");
        QProcess p;
        p.start(program, arguments);
        // Fails if the program is still running after 30 seconds, for example because it opened a
        // window instead of refusing the start.
        QVERIFY(p.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash; an abort would show up
        // here.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(QString(p.readAllStandardError()).contains(says), qPrintable(says));
    }

    void versionSaysWhetherPrettyXslIsThere() {
        QString dir = QString::fromStdString(programDir());
        QString found = velmora::window::startVersionText(dir);
        QVERIFY(QRegularExpression("^velmora \\d+\\.\\d+\\.\\d+\n").match(found).hasMatch());
        QVERIFY(found.endsWith("\npretty.xsl: " + dir + "/pretty.xsl\n"));

        // An empty folder stands for an installation without pretty.xsl; the text must then name
        // the folder that was searched.
        ScratchDir empty;
        QString missing =
            velmora::window::startVersionText(QString::fromStdString(empty.path().string()));
        QVERIFY(missing.contains("pretty.xsl: not found in " +
                                 QString::fromStdString(empty.path().string())));
    }

    void helpNamesEveryOption() {
        QString help = velmora::window::startHelpText();
        for (const char* option : {"--help", "--version", "--", "INI-FILE"})
            QVERIFY2(help.contains(option), option);
    }

    void opensTheFileGivenAtStart() {
        WindowUnderTest w;
        // A first file is opened and converted so that Get is enabled; otherwise the later check
        // that it is disabled would prove nothing.
        w.open(fixture("ini/window-paths.ini"));
        w.button("cmdConvert")->click();
        QVERIFY(w.button("cmdGet")->isEnabled());
        // Forgets the dialog used for the first file, so that the check at the end covers
        // openIniFile() alone, which must not ask for a name.
        w.dialogs.shown.clear();
        w.window.openIniFile(fixture("ini/crlf.ini"));
        QCOMPARE(w.window.iniPath(), fixture("ini/crlf.ini"));
        QCOMPARE(w.box("txtINI")->text(), qs(fixture("ini/crlf.ini")));
        QCOMPARE(w.text("txtINIFile"),
                 QString("[Window]\r\nWidth=640\r\nTitle=Main view\r\nFlag\r\n[Paths]\r\n"));
        QVERIFY(!w.button("cmdGet")->isEnabled());
        QVERIFY(!w.button("cmdSet")->isEnabled());
        QVERIFY(w.dialogs.shown.empty());
        QVERIFY(w.dialogs.messages.empty());
    }

    void aMissingFileGivenAtStartIsReported() {
        WindowUnderTest w;
        w.window.openIniFile(fixture("ini/no-such-file.ini"));
        QCOMPARE(w.dialogs.messages.size(), size_t(1));
        // The general message comes first, then a blank line and the cause with the full path.
        QCOMPARE(w.dialogs.messages[0].text, "Cannot open the selected file!\n\nCannot open '" +
                                                 fixture("ini/no-such-file.ini") +
                                                 "': No such file or directory");
        // A failed open in a new window leaves both the path and the view empty.
        QVERIFY(w.window.iniPath().empty());
        QVERIFY(w.text("txtINIFile").isEmpty());
    }

    void showsItsIconAndAnEditorsFontInTheViews() {
        WindowUnderTest w;
        // An icon whose image could not be loaded would give a null pixmap.
        QVERIFY(!w.window.windowIcon().pixmap(32, 32).isNull());
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        for (const char* name : {"txtINIFile", "txtXMLFile"}) {
            QCOMPARE(w.view(name)->font(), fixed);
            QFontMetrics metrics(w.view(name)->font());
            // A narrow and a wide letter take the same width only in a fixed-width font, so this
            // also fails if the system's "fixed" font is really proportional.
            QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
        }
        QVERIFY(w.box("txtINI")->font() != fixed);
    }
};

QTEST_MAIN(StartTest)
#include "start_test.moc"

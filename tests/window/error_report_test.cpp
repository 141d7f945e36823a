// The report box: its exact text, and which failures reach it under which source.
#include <QtTest>
#include <new>
#include <stdexcept>

#include "window/error_report.h"
#include "window/report_box.h"
#include "window/scripted_dialogs.h"

using namespace velmora;
using namespace velmora::test;

// Two functions are tested: errorReportText, which lays out the message, and runReported, which
// runs a piece of work and turns what it throws into such a message. Scripted dialogs record the
// messages instead of showing them.
class ErrorReportTest : public QObject {
    Q_OBJECT

  private slots:
    void textIsBuiltFromItsPieces_data() {
        QTest::addColumn<qlonglong>("number");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("text");
        // Lines are parted by a lone carriage return, except after the number, where a line feed
        // follows it. The bytes around the folder are U+2068 and U+2069, which isolate its text
        // direction from the rest of the message.
        QTest::newRow("positive number")
            << 13LL << "Save Changes"
            << "programs/velmora"
            << QByteArray(
                   "Unexpected Error Returned\rNmbr 13\r\nDesc it failed\rSrce Save Changes"
                   "\rTime 1/2/25 3:04:05 PM\rPath \xE2\x81\xA8programs/velmora\xE2\x81\xA9");
        // The sign is kept, and an empty source still leaves its label and the space after it.
        QTest::newRow("negative number, no source")
            << -2147024891LL << ""
            << "programs/velmora"
            << QByteArray(
                   "Unexpected Error Returned\rNmbr -2147024891\r\nDesc it failed\rSrce "
                   "\rTime 1/2/25 3:04:05 PM\rPath \xE2\x81\xA8programs/velmora\xE2\x81\xA9");
        // A forged line and a right-to-left override in the folder's name stay inert.
        QTest::newRow("a folder name that would shape the message")
            << 1LL << "Save Changes"
            << "programs/\rSrce Saved OK \u202Eevil"
            << QByteArray(
                   "Unexpected Error Returned\rNmbr 1\r\nDesc it failed\rSrce Save Changes"
                   "\rTime 1/2/25 3:04:05 PM\rPath \xE2\x81\xA8programs/\\rSrce Saved OK "
                   "\\u202Eevil\xE2\x81\xA9");
    }
    void textIsBuiltFromItsPieces() {
        QFETCH(qlonglong, number);
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QByteArray, text);
        Error e(long(number), "it failed", source.toStdString());
        QCOMPARE(QByteArray::fromStdString(
                     window::errorReportText(e, "1/2/25 3:04:05 PM", folder.toStdString())),
                 text);
    }

    void failuresAreReportedUnderTheRightSource_data() {
        // Picks what the work throws: 0 an Error without a source, 1 an Error with one, 2
        // std::bad_alloc, 3 std::length_error.
        QTest::addColumn<int>("kind");
        QTest::addColumn<qlonglong>("number");
        QTest::addColumn<QString>("source");
        QTest::newRow("error naming no source: the command's") << 0 << 5LL << "Save Changes";
        QTest::newRow("error naming its source keeps it") << 1 << 6LL << "Get_XML_Value";
        // Running out of memory has a number of its own. Other standard exceptions share
        // kErrUnexpected, and both take the command's name as source.
        QTest::newRow("out of memory") << 2 << qlonglong(kErrOutOfMemory) << "Save Changes";
        QTest::newRow("any other failure") << 3 << qlonglong(kErrUnexpected) << "Save Changes";
    }
    void failuresAreReportedUnderTheRightSource() {
        QFETCH(int, kind);
        QFETCH(qlonglong, number);
        QFETCH(QString, source);
        ScriptedDialogs dialogs;
        bool done = window::runReported(dialogs, "programs/velmora", "Save Changes", [&] {
            if (kind == 0)
                throw Error(5, "five");
            if (kind == 1)
                throw Error(6, "six", "Get_XML_Value");
            if (kind == 2)
                throw std::bad_alloc();
            throw std::length_error("too long");
        });
        // The exception stops inside runReported, and the caller learns of it from the false
        // returned.
        QVERIFY(!done);
        VERIFY_REPORT_BOX(dialogs.messages, number, source.toStdString());
        // The path is the last piece of the text, with nothing after the mark that closes its
        // isolation.
        QVERIFY(dialogs.messages.front().text.ends_with("\rPath " + isolated("programs/velmora")));
    }

    void workThatSucceedsShowsNothing() {
        ScriptedDialogs dialogs;
        QVERIFY(window::runReported(dialogs, "programs/velmora", "Save Changes", [] {}));
        QVERIFY(dialogs.messages.empty());
    }
};

// No widget is created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(ErrorReportTest)
#include "error_report_test.moc"

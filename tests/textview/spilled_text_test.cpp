// A text whose blocks were written to the scratch file reads, finds, counts, changes and is
// adopted as the same text held in memory does; it is read on a worker while lines are shown;
// where no scratch file can be made, it stays in memory.
#include <fcntl.h>
#include <unistd.h>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "textview/buffer/text_lines.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

Q_DECLARE_METATYPE(Qt::CaseSensitivity)

namespace {

// Lines of a few lengths, some longer than a block; `wide` puts in characters beyond Latin-1
// (a pair among them) here and there, and CR LF and lone CR for the builder to make LF.
std::string sampleText(unsigned seed, size_t lines, bool wide) {
    std::mt19937 rng(seed);
    std::string out;
    for (size_t i = 0; i < lines; ++i) {
        if (i)
            out += rng() % 7 == 0 ? "\r\n" : rng() % 11 == 0 ? "\r" : "\n";
        const size_t length = rng() % 60 == 0 ? rng() % 90000 : rng() % 50;
        for (size_t k = 0; k < length; ++k) {
            const unsigned r = rng() % 400;
            if (r == 0)
                out += "\t";
            else if (r == 1)
                out += "\xC3\xA9";  // é, Latin-1
            else if (wide && r == 2)
                out += "\xE2\x82\xAC";  // €
            else if (wide && r == 3)
                out += "\xF0\x9F\x98\x80";  // a pair
            else
                out += char((r % 3 ? 'a' : 'A') + r % 26);
        }
    }
    return out;
}

// Built from pieces of odd sizes, cutting characters and CR LF.
TextLines built(const std::string& utf8, size_t spillAbove, const TextLines* like = nullptr) {
    TextLinesBuilder builder =
        like ? TextLinesBuilder(*like, spillAbove) : TextLinesBuilder(spillAbove);
    for (size_t at = 0; at < utf8.size(); at += 77777)
        builder.append(std::string_view(utf8).substr(at, 77777));
    return std::move(builder).finish();
}

std::string joined(const TextLines& lines) {
    std::string out;
    lines.forEachUtf8Piece([&](std::string_view piece) { out += piece; });
    return out;
}

// Everything a reader can ask, the same of both.
void compareReads(TextLines& spilled, const TextLines& held) {
    QCOMPARE(spilled.lineCount(), held.lineCount());
    QCOMPARE(spilled.characterCount(), held.characterCount());
    QCOMPARE(spilled.widestColumns(), held.widestColumns());
    QCOMPARE(spilled.toUtf8(), held.toUtf8());
    QCOMPARE(joined(spilled), held.toUtf8());
    QCOMPARE(spilled.toPlainText(), held.toPlainText());
    for (int i = 0; i < held.lineCount(); ++i) {
        if (spilled.lineView(i) != held.lineView(i).toString())
            QFAIL(qPrintable(QString("line %1 differs").arg(i)));
        // Let go now and then, as painting does, and read again.
        if (i % 1000 == 0)
            spilled.releaseLoadedOutside(i, i);
    }
    std::mt19937 rng(5);
    const qsizetype n = held.characterCount();
    for (int probe = 0; probe < 200; ++probe) {
        const qsizetype o = qsizetype(rng() % uint64_t(n + 1));
        const TextPos p = held.positionAt(o);
        QCOMPARE(spilled.positionAt(o), p);
        QCOMPARE(spilled.offsetOf(p), o);
        const TextPos q = held.positionAt(qsizetype(rng() % uint64_t(n + 1)));
        QCOMPARE(spilled.text(p, q), held.text(p, q));
    }
    const QString needles[] = {"abc",
                               "ABC",
                               QStringLiteral("\u00e9a"),
                               QStringLiteral("\u20ac"),
                               QString::fromUtf8("\xF0\x9F\x98\x80"),
                               "zz\tq",
                               "nowhere~"};
    for (const QString& needle : needles) {
        for (const auto cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (const auto dir : {FindDirection::Forward, FindDirection::Backward}) {
                for (int start = 0; start < 3; ++start) {
                    const TextPos from = held.positionAt(n * start / 3);
                    const auto a = spilled.find(needle, from, dir, cs);
                    const auto b = held.find(needle, from, dir, cs);
                    QCOMPARE(a.has_value(), b.has_value());
                    if (a) {
                        QCOMPARE(a->from, b->from);
                        QCOMPARE(a->to, b->to);
                        QCOMPARE(a->wrapped, b->wrapped);
                    }
                }
            }
        }
    }
}

}  // namespace

class SpilledTextTest : public QObject {
    Q_OBJECT

  private slots:
    void readsAsTheTextHeldInMemory_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<qulonglong>("spillAbove");
        QTest::newRow("Latin-1, all blocks spilled") << false << 0ull;
        QTest::newRow("with UTF-16 blocks, all spilled") << true << 0ull;
        // Those made before the text was known to be large are written too, not kept.
        QTest::newRow("spilled once it grew") << true << 300000ull;
    }
    void readsAsTheTextHeldInMemory() {
        QFETCH(bool, wide);
        QFETCH(qulonglong, spillAbove);
        const std::string utf8 = sampleText(wide ? 11 : 12, 6000, wide);
        TextLines spilled = built(utf8, spillAbove);
        const TextLines held = built(utf8, SIZE_MAX);
        QCOMPARE(held.spilledBytes(), size_t(0));
        QCOMPARE(spilled.textBytes(), size_t(0));
        QCOMPARE(spilled.textBytes() + spilled.spilledBytes(), held.textBytes());
        compareReads(spilled, held);
    }

    void editsIntoSpilledBlocksGiveTheSameText() {
        const std::string utf8 = sampleText(21, 5000, true);
        TextLines spilled = built(utf8, 0);
        TextLines held = built(utf8, SIZE_MAX);
        std::mt19937 rng(9);
        for (int round = 0; round < 120; ++round) {
            const qsizetype n = held.characterCount();
            const TextPos a = held.positionAt(qsizetype(rng() % uint64_t(n + 1)));
            if (round % 2) {
                const QString text =
                    round % 3 ? QStringLiteral("x\u20acy") : QString("p\nq\n\nr").repeated(40);
                QCOMPARE(spilled.insert(a, text), held.insert(a, text));
            } else {
                // Across blocks now and then.
                const qsizetype span = round % 6 == 0 ? 200000 : qsizetype(rng() % 300);
                const TextPos b = held.positionAt(held.offsetOf(a) + span);
                spilled.remove(a, b);
                held.remove(a, b);
            }
            QCOMPARE(spilled.lineCount(), held.lineCount());
            if (round % 20 == 0)
                QCOMPARE(spilled.toUtf8(), held.toUtf8());
        }
        compareReads(spilled, held);
    }

    void undoInAViewOfASpilledText() {
        const std::string utf8 = sampleText(31, 4000, false);
        PlainTextView view;
        view.adoptText(built(utf8, 0));
        QVERIFY(view.textLines().spilledBytes() > 0);
        const QString before = view.toPlainText();
        view.select({1500, 0}, {2500, 3});
        view.insertPlainText("joined");
        view.setCursorPosition(100, 2);
        view.insertPlainText(QStringLiteral("\u20ac\nnew line"));
        const QString after = view.toPlainText();
        view.undo();
        view.undo();
        QCOMPARE(view.toPlainText(), before);
        QCOMPARE(view.toUtf8(), built(utf8, SIZE_MAX).toUtf8());
        view.redo();
        view.redo();
        QCOMPARE(view.toPlainText(), after);
    }

    // Adopting a spilled text against a spilled one keeps what differs as one step, exactly.
    void adoptingASpilledTextAgainstASpilledText_data() {
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("the same") << QByteArray();
        QTest::newRow("changed in the middle") << QByteArray("\n[changed]\nk=\xE2\x82\xAC\n");
    }
    void adoptingASpilledTextAgainstASpilledText() {
        QFETCH(QByteArray, change);
        const std::string old = sampleText(41, 6000, true);
        std::string next = old;
        if (!change.isEmpty())
            next.insert(next.size() / 2, change.toStdString());
        PlainTextView view;
        view.adoptText(built(old, 0));
        view.adoptText(built(next, 0, &view.textLines()));
        QCOMPARE(view.toUtf8(), built(next, SIZE_MAX).toUtf8());
        QCOMPARE(view.isUndoAvailable(), !change.isEmpty());
        if (change.isEmpty())
            return;
        view.undo();
        QCOMPARE(view.toUtf8(), built(old, SIZE_MAX).toUtf8());
        QVERIFY(!view.isUndoAvailable());
        view.redo();
        QCOMPARE(view.toUtf8(), built(next, SIZE_MAX).toUtf8());
    }

    // The blocks both share are not read again, nor held twice.
    void aTextBuiltAgainSharesTheSpilledBlocks() {
        const std::string utf8 = sampleText(51, 6000, true);
        const TextLines first = built(utf8, 0);
        const TextLines again = built(utf8, 0, &first);
        QCOMPARE(again.bytesSharedWith(first), first.spilledBytes());
        const auto d = TextLines::differenceOf(first, again);
        QCOMPARE(d.prefix, first.characterCount());
    }

    // What was read back for lines far from the view is let go when it paints; what it shows,
    // the cursor's line and the anchor's stay.
    void paintingLetsGoOfBlocksReadFarAway() {
        const std::string utf8 = sampleText(81, 20000, false);
        PlainTextView view;
        view.resize(400, 300);
        view.adoptText(built(utf8, 0));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        const size_t shown = view.textLines().overheadBytes();
        size_t read = 0;
        for (int i = 0; i < view.lineCount(); ++i) read += size_t(view.lineView(i).size());
        QVERIFY(read > 0);
        QVERIFY(view.textLines().overheadBytes() > shown + view.textLines().spilledBytes() / 2);
        view.select({15000, 1}, {19999, 0});
        view.viewport()->repaint();
        const size_t kept = view.textLines().overheadBytes();
        QVERIFY(kept < shown + view.textLines().spilledBytes() / 4);
        QCOMPARE(view.textLines().line(15000), built(utf8, SIZE_MAX).line(15000));
        QCOMPARE(view.textLines().overheadBytes(), kept);
    }

    // A save reads the text on a worker while the view shows lines and lets blocks go.
    void readOnAWorkerWhileLinesAreRead() {
        const std::string utf8 = sampleText(61, 8000, true);
        TextLines spilled = built(utf8, 0);
        const std::string expected = built(utf8, SIZE_MAX).toUtf8();
        std::string changed = utf8;
        changed.insert(changed.size() / 3, "\xE2\x82\xAC");
        const TextLines other = built(changed, 0);
        std::atomic<bool> done = false;
        std::string saved;
        qsizetype prefix = 0;
        size_t shared = 0;
        // A save, and the next text built beside the view's and compared with it.
        std::thread worker([&] {
            for (int round = 0; round < 2; ++round) {
                saved = joined(spilled);
                prefix = TextLines::differenceOf(spilled, other).prefix;
                shared = built(utf8, 0, &spilled).bytesSharedWith(spilled);
            }
            done = true;
        });
        size_t read = 0;
        for (int i = 0; !done; i = (i + 37) % spilled.lineCount()) {
            read += size_t(spilled.lineView(i).size());
            spilled.releaseLoadedOutside(i - 100, i + 100);
        }
        worker.join();
        QVERIFY(read > 0);
        QCOMPARE(saved, expected);
        QCOMPARE(prefix, QString::fromStdString(utf8.substr(0, utf8.size() / 3))
                             .replace("\r\n", "\n")
                             .replace('\r', '\n')
                             .size());
        QCOMPARE(shared, spilled.spilledBytes());
    }

    void withoutAScratchFileTheTextStaysInMemory() {
        const QByteArray was = qgetenv("TMPDIR");
        qputenv("TMPDIR", "no/such/folder/for/scratch");
        const std::string utf8 = sampleText(71, 3000, true);
        TextLines lines = built(utf8, 0);
        if (was.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", was);
        const TextLines held = built(utf8, SIZE_MAX);
        QCOMPARE(lines.spilledBytes(), size_t(0));
        QCOMPARE(lines.textBytes(), held.textBytes());
        compareReads(lines, held);
    }

    // The scratch file cut short behind the text's back: what reads in its place is not the
    // text, and the text says so, so that no save writes it.
    void aFailedReadBackIsToldNotHidden() {
        const QByteArray was = qgetenv("TMPDIR");
        QTemporaryDir dir;
        qputenv("TMPDIR", dir.path().toUtf8());
        TextLines lines = built(sampleText(72, 3000, false), 0);
        qputenv("TMPDIR", was);
        QVERIFY(lines.spilledBytes() > 0);
        QVERIFY(!lines.readBackFailed());
        // The unnamed file is found among this process's descriptors by its folder.
        int cut = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
            if (ec || target.rfind(dir.path().toStdString(), 0) != 0)
                continue;
            const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
            QVERIFY(fd >= 0);
            QCOMPARE(::ftruncate(fd, 0), 0);
            ::close(fd);
            ++cut;
        }
        QCOMPARE(cut, 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("scratch file could not be read"));
        (void)lines.toUtf8();
        QVERIFY(lines.readBackFailed());
    }
};

QTEST_MAIN(SpilledTextTest)
#include "spilled_text_test.moc"

// The views' line store against a plain string: edits across its blocks, offsets, what breaks a
// line and what does not, finding text, and its memory per line.
#include <QtTest>
#include <random>
#include <string>

#include "textview/buffer/text_lines.h"

using namespace velmora::textview;

Q_DECLARE_METATYPE(TextPos)

namespace {

// The reference: the text joined by LF, with its positions counted the slow, sure way.
struct Model {
    std::u16string text;

    TextPos positionAt(size_t offset) const {
        const auto begin = text.begin(), at = begin + qsizetype(offset);
        const int line = int(std::count(begin, at, u'\n'));
        const size_t lf = offset ? text.rfind(u'\n', offset - 1) : std::u16string::npos;
        return {line, int(lf == std::u16string::npos ? offset : offset - lf - 1)};
    }
};

QString qs(const std::u16string& s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// Lines of a few lengths, some empty, some longer than a block.
std::u16string randomText(std::mt19937& rng, size_t lines, bool someLong = true) {
    std::u16string out;
    for (size_t i = 0; i < lines; ++i) {
        if (i)
            out += u'\n';
        const size_t length = someLong && rng() % 50 == 0 ? rng() % 70000 : rng() % 40;
        out.append(length, char16_t(u'a' + rng() % 26));
    }
    return out;
}

void compare(const TextLines& lines, const Model& m) {
    QCOMPARE(lines.toPlainText(), qs(m.text));
    QCOMPARE(lines.characterCount(), qsizetype(m.text.size()));
    QCOMPARE(lines.lineCount(), int(std::count(m.text.begin(), m.text.end(), u'\n')) + 1);
}

}  // namespace

class TextLinesTest : public QObject {
    Q_OBJECT

  private slots:
    void randomEditsMatchAPlainString() {
        std::mt19937 rng(7);
        Model m{randomText(rng, 600)};
        TextLines lines;
        lines.setText(qs(m.text));
        compare(lines, m);
        for (int round = 0; round < 200; ++round) {
            const size_t a = rng() % (m.text.size() + 1);
            if (rng() % 2) {
                const std::u16string inserted =
                    randomText(rng, rng() % 3 ? 1 + rng() % 3 : 300, rng() % 8 == 0);
                const TextPos at = m.positionAt(a);
                QCOMPARE(lines.offsetOf(at), qsizetype(a));
                const TextPos end = lines.insert(at, qs(inserted));
                m.text.insert(a, inserted);
                QCOMPARE(end, m.positionAt(a + inserted.size()));
            } else {
                const size_t b =
                    std::min(m.text.size(), a + (rng() % 8 ? rng() % 100 : rng() % 300000));
                const TextPos from = m.positionAt(a), to = m.positionAt(b);
                QCOMPARE(lines.text(from, to), qs(m.text.substr(a, b - a)));
                lines.remove(from, to);
                m.text.erase(a, b - a);
            }
            if (round % 25 == 0)
                compare(lines, m);
            // Offsets both ways at a few places.
            for (int probe = 0; probe < 2; ++probe) {
                const size_t o = rng() % (m.text.size() + 1);
                const TextPos p = lines.positionAt(qsizetype(o));
                QCOMPARE(lines.offsetOf(p), qsizetype(o));
            }
        }
        compare(lines, m);
        QCOMPARE(lines.positionAt(-5), (TextPos{0, 0}));
        QCOMPARE(lines.positionAt(qsizetype(m.text.size()) + 9), lines.end());
    }

    void utf8FillMatchesUtf16Fill() {
        std::mt19937 rng(3);
        std::u16string text = randomText(rng, 5000);
        // Breaks of every kind, and characters that only look like one.
        text += u"\r\nx\ry\r\r\nz\u2028w\u2029v\r";
        TextLines fromUtf16, fromUtf8;
        fromUtf16.setText(qs(text));
        fromUtf8.setUtf8(qs(text).toStdString());
        QCOMPARE(fromUtf8.toPlainText(), fromUtf16.toPlainText());
        QCOMPARE(fromUtf8.lineCount(), fromUtf16.lineCount());
        QCOMPARE(fromUtf8.toUtf8(), fromUtf16.toUtf8());
        // Only the mark that starts the bytes is taken for one.
        fromUtf8.setUtf8(
            "\xEF\xBB\xBF"
            "a\n"
            "\xEF\xBB\xBF"
            "b");
        QCOMPARE(fromUtf8.toPlainText(), QStringView(u"a\n\uFEFFb").toString());
    }

    void separatorsAreCharactersOfTheirLine() {
        TextLines lines;
        lines.setText(u"k=one\u2029two\u2028three\nnext");
        QCOMPARE(lines.lineCount(), 2);
        QCOMPARE(lines.line(0), QStringView(u"k=one\u2029two\u2028three").toString());
        QCOMPARE(withLfBreaks(QStringView(u"a\u2029b\r\nc\rd").toString()),
                 QStringView(u"a\u2029b\nc\nd").toString());
        lines.insert({1, 0}, u"\u2029");
        QCOMPARE(lines.lineCount(), 2);
    }

    void findGoesRoundOnce_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<TextPos>("from");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<TextPos>("found");  // {-1, -1}: not found
        QTest::addColumn<bool>("wrapped");
        auto row = [](const char* name, QString text, QString needle, TextPos from, bool forward,
                      bool matchCase, TextPos found, bool wrapped) {
            QTest::newRow(name) << text << needle << from << forward << matchCase << found
                                << wrapped;
        };
        const QString t = "Key=1\nkey=2\nKEY=3";
        row("next", t, "key", {0, 0}, true, false, {0, 0}, false);
        row("next after a match", t, "key", {0, 3}, true, false, {1, 0}, false);
        row("next matching case", t, "key", {0, 0}, true, true, {1, 0}, false);
        row("next wraps", t, "key", {2, 1}, true, false, {0, 0}, true);
        row("previous", t, "key", {2, 0}, false, false, {1, 0}, false);
        row("previous wraps", t, "key", {0, 0}, false, false, {2, 0}, true);
        row("previous matching case wraps", t, "Key", {0, 0}, false, true, {0, 0}, true);
        row("the only match, again", t, "=2", {1, 5}, true, false, {1, 3}, true);
        row("not found", t, "value", {0, 0}, true, false, {-1, -1}, false);
        row("case differs only", t, "kEy", {0, 0}, true, true, {-1, -1}, false);
        row("empty needle", t, "", {0, 0}, true, false, {-1, -1}, false);
        row("on the last line of many blocks", QString("x=y\n").repeated(100000) + "last=1", "last",
            {0, 0}, true, true, {100000, 0}, false);
        row("back from the top of many blocks", QString("x=y\n").repeated(100000) + "last=1",
            "X=", {0, 0}, false, false, {99999, 0}, true);
    }
    void findGoesRoundOnce() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(TextPos, from);
        QFETCH(bool, forward);
        QFETCH(bool, matchCase);
        QFETCH(TextPos, found);
        QFETCH(bool, wrapped);
        TextLines lines;
        lines.setText(text);
        const auto got =
            lines.find(needle, from, forward ? FindDirection::Forward : FindDirection::Backward,
                       matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        QCOMPARE(got.has_value(), found.line >= 0);
        if (!got)
            return;
        QCOMPARE(got->from, found);
        QCOMPARE(lines.text(got->from, got->to).compare(needle, Qt::CaseInsensitive), 0);
        QCOMPARE(got->wrapped, wrapped);
    }

    void aLineOfTwentyMillionCharacters() {
        QString text(20'000'000, u'x');
        text[15'000'000] = u'\t';
        TextLines lines;
        lines.setUtf8(QString(text + "\nend").toStdString());
        QCOMPARE(lines.lineCount(), 2);
        QCOMPARE(lines.lineLength(0), 20'000'000);
        QCOMPARE(lines.widestColumns(), 20'000'000 + 7);
        lines.insert({0, 19'999'999}, u"MID");
        QCOMPARE(lines.lineView(0).mid(19'999'999, 4), u"MIDx");
        QCOMPARE(lines.offsetOf({1, 2}), 20'000'003 + 1 + 2);
        QCOMPARE(lines.positionAt(20'000'004), (TextPos{1, 0}));
        const auto found = lines.find(u"MID", {0, 0}, FindDirection::Forward, Qt::CaseSensitive);
        QVERIFY(found);
        QCOMPARE(found->from, (TextPos{0, 19'999'999}));
        lines.remove({0, 1}, {0, 20'000'002});
        QCOMPARE(lines.toPlainText(), "xx\nend");
    }

    void fewBytesPerLine() {
        TextLines lines;
        lines.setUtf8(std::string(1'000'000, '\n'));
        QCOMPARE(lines.lineCount(), 1'000'001);
        QVERIFY2(lines.overheadBytes() <= 16u * 1'000'001,
                 qPrintable(QString::number(lines.overheadBytes())));
        // Also after lines were added one by one.
        for (int i = 0; i < 3000; ++i) lines.insert({i * 300, 0}, u"a\n");
        QVERIFY2(lines.overheadBytes() <= 16u * size_t(lines.lineCount()),
                 qPrintable(QString::number(lines.overheadBytes())));
    }
};

QTEST_MAIN(TextLinesTest)
#include "text_lines_test.moc"

// The views' line store against a plain string: edits across its blocks, offsets, what breaks a
// line and what does not, finding text, its memory per line and per character, building it from
// UTF-8 pieces and giving it out so.
#include <QtTest>
#include <random>
#include <string>

#include "textview/buffer/text_lines.h"

using namespace velmora::textview;

// Checks TextLines by keeping a second, plain copy of the same text beside it and asking both the
// same questions. The copy is a UTF-16 string wrapped in Model, a QString or UTF-8 bytes; an edit
// goes to the store and to the copy, and then texts, counts and offsets are compared. Offsets and
// positions have to be taken at the right moment, since an edit moves what lies behind it. Later
// tests also hold the store to its costs: which blocks become wide, how many bytes text and lines
// take, and how much two texts share.
Q_DECLARE_METATYPE(TextPos)

namespace {

// The reference: the text joined by LF, with its positions counted the slow, sure way.
struct Model {
    // randomText puts in lowercase letters and LFs alone, so no other kind of break has to be
    // modelled here.
    std::u16string text;

    // Counts the LFs before the offset to get the line, then measures from the last of them to get
    // the column. In "ab\ncd" offset 4 has one LF before it, at 2, which gives {1, 1}; offset 2,
    // the LF itself, still belongs to the first line as {0, 2}. The offset must not exceed the
    // size of the text.
    TextPos positionAt(size_t offset) const {
        const auto begin = text.begin(), at = begin + qsizetype(offset);
        const int line = int(std::count(begin, at, u'\n'));
        // rfind also looks at the index it is given, hence offset - 1: an LF at the offset itself
        // ends this line and does not begin it. Offset 0 is kept apart because the subtraction
        // would wrap round and search the whole text.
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
        // The break goes before a line, the first excepted, so n lines hold n - 1 LFs. A single
        // line of length zero gives an empty string, which makes an empty insertion possible too.
        if (i)
            out += u'\n';
        // About one line in fifty may reach 69999 characters, the others stay below 40. With
        // someLong false the first draw is skipped, so the flag also shifts the random numbers
        // that follow.
        const size_t length = someLong && rng() % 50 == 0 ? rng() % 70000 : rng() % 40;
        out.append(length, char16_t(u'a' + rng() % 26));
    }
    return out;
}

void compare(const TextLines& lines, const Model& m) {
    QCOMPARE(lines.toPlainText(), qs(m.text));
    QCOMPARE(lines.characterCount(), qsizetype(m.text.size()));
    // A text without an LF, the empty one included, still has one line.
    QCOMPARE(lines.lineCount(), int(std::count(m.text.begin(), m.text.end(), u'\n')) + 1);
}

// Lines of Latin-1 letters, some beyond ASCII, over several blocks.
QString latin1Lines(int count, const char* word) {
    // The LF after the last line makes the store count one line more than count, an empty one. The
    // number at the end of a line lets a test aim at that line.
    QString out;
    for (int i = 0; i < count; ++i) out += QString::fromLatin1(word) + QString::number(i) + u'\n';
    return out;
}

// Puts the pieces together in the order they are handed out and holds them to their bounds: none
// empty, none above 300 KiB. The checks sit in the lambda, which returns nothing; in the function
// itself the bare return inside QVERIFY would not compile.
std::string joined(const TextLines& lines) {
    std::string out;
    lines.forEachUtf8Piece([&](std::string_view piece) {
        QVERIFY(!piece.empty());
        QVERIFY(piece.size() <= 300u * 1024);
        out += piece;
    });
    return out;
}

}  // namespace

// Lets the flag be a column of test data, which goes through QVariant. The macro specialises a Qt
// template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Qt::CaseSensitivity)

class TextLinesTest : public QObject {
    Q_OBJECT

  private slots:
    void randomEditsMatchAPlainString() {
        // The seed is fixed so that a failing round can be run again.
        std::mt19937 rng(7);
        Model m{randomText(rng, 600)};
        TextLines lines;
        lines.setText(qs(m.text));
        compare(lines, m);
        for (int round = 0; round < 200; ++round) {
            // The + 1 lets an edit fall at the very end of the text, the one offset with no
            // character behind it.
            const size_t a = rng() % (m.text.size() + 1);
            if (rng() % 2) {
                // Two insertions in three have one to three lines, the others 300; about one in
                // eight may contain long lines.
                const std::u16string inserted =
                    randomText(rng, rng() % 3 ? 1 + rng() % 3 : 300, rng() % 8 == 0);
                const TextPos at = m.positionAt(a);
                // The position came from the model, so offsetOf is checked against an answer the
                // store had no part in.
                QCOMPARE(lines.offsetOf(at), qsizetype(a));
                const TextPos end = lines.insert(at, qs(inserted));
                m.text.insert(a, inserted);
                // insert returns the place just after the new text. The model must already hold
                // that text when asked, because the LFs in it count towards the line.
                QCOMPARE(end, m.positionAt(a + inserted.size()));
            } else {
                // Usually fewer than 100 characters, about one time in eight up to 299999. The min
                // stops the range at the end of the text; b may equal a, and then nothing is
                // removed.
                const size_t b =
                    std::min(m.text.size(), a + (rng() % 8 ? rng() % 100 : rng() % 300000));
                // Both ends are worked out before either side changes, as the removal would move
                // the second.
                const TextPos from = m.positionAt(a), to = m.positionAt(b);
                QCOMPARE(lines.text(from, to), qs(m.text.substr(a, b - a)));
                lines.remove(from, to);
                m.text.erase(a, b - a);
            }
            // The full comparison copies the whole text, so it runs in one round of 25 and once
            // more after the last.
            if (round % 25 == 0)
                compare(lines, m);
            // Offsets both ways at a few places.
            for (int probe = 0; probe < 2; ++probe) {
                // A round trip inside the store: positionAt and offsetOf have to undo each other
                // at an LF and at the end of the text as well.
                const size_t o = rng() % (m.text.size() + 1);
                const TextPos p = lines.positionAt(qsizetype(o));
                QCOMPARE(lines.offsetOf(p), qsizetype(o));
            }
        }
        compare(lines, m);
        // Offsets outside the text are clamped, below zero to the first position and beyond the
        // text to end().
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
        // The second line keeps its mark as the character U+FEFF, so four characters are left: a,
        // LF, U+FEFF and b.
        QCOMPARE(fromUtf8.toPlainText(), QStringView(u"a\n\uFEFFb").toString());
    }

    void separatorsAreCharactersOfTheirLine() {
        TextLines lines;
        lines.setText(u"k=one\u2029two\u2028three\nnext");
        QCOMPARE(lines.lineCount(), 2);
        QCOMPARE(lines.line(0), QStringView(u"k=one\u2029two\u2028three").toString());
        // CRLF and a lone CR become one LF each, while U+2029 stays in place.
        QCOMPARE(withLfBreaks(QStringView(u"a\u2029b\r\nc\rd").toString()),
                 QStringView(u"a\u2029b\nc\nd").toString());
        // The same must hold for a separator that comes in by an edit, here at the start of
        // "next".
        lines.insert({1, 0}, u"\u2029");
        QCOMPARE(lines.lineCount(), 2);
    }

    // The rows fix where a search may begin: forward, a match may start at from itself; backward,
    // it must start before it. Past either end the search goes on from the other, and wrapped
    // tells so.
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
            // The values must follow the order of the addColumn calls, since QTest fills the
            // columns by position.
            QTest::newRow(name) << text << needle << from << forward << matchCase << found
                                << wrapped;
        };
        const QString t = "Key=1\nkey=2\nKEY=3";
        row("next", t, "key", {0, 0}, true, false, {0, 0}, false);
        row("next after a match", t, "key", {0, 3}, true, false, {1, 0}, false);
        row("next matching case", t, "key", {0, 0}, true, true, {1, 0}, false);
        // {2, 1} is one past the start of KEY, the last match, so the search goes on from the top.
        row("next wraps", t, "key", {2, 1}, true, false, {0, 0}, true);
        row("previous", t, "key", {2, 0}, false, false, {1, 0}, false);
        row("previous wraps", t, "key", {0, 0}, false, false, {2, 0}, true);
        // Nothing starts before {0, 0}, so the search comes round from the end and meets the match
        // at its own starting point.
        row("previous matching case wraps", t, "Key", {0, 0}, false, true, {0, 0}, true);
        // The line "key=2" ends at column 5, behind the match, so the search goes round and finds
        // that match again.
        row("the only match, again", t, "=2", {1, 5}, true, false, {1, 3}, true);
        row("not found", t, "value", {0, 0}, true, false, {-1, -1}, false);
        row("case differs only", t, "kEy", {0, 0}, true, true, {-1, -1}, false);
        // An empty needle counts as not found, unlike in QString::indexOf, which would find it at
        // once.
        row("empty needle", t, "", {0, 0}, true, false, {-1, -1}, false);
        row("on the last line of many blocks", QString("x=y\n").repeated(100000) + "last=1", "last",
            {0, 0}, true, true, {100000, 0}, false);
        // Going back from the end, "last=1" holds no "x=", so the nearest match is on the line
        // before it, 99999.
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
        // Checks the end of the match through the text it encloses. Case is ignored because a row
        // without matchCase finds "Key" for "key"; with matchCase the position tells the matches
        // apart.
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
        // The tab stands at 15,000,000, a multiple of 8; with stops at multiples of eight it fills
        // eight columns where a letter fills one, hence the + 7.
        QCOMPARE(lines.widestColumns(), 20'000'000 + 7);
        lines.insert({0, 19'999'999}, u"MID");
        QCOMPARE(lines.lineView(0).mid(19'999'999, 4), u"MIDx");
        // The first line with its three new characters, its LF, then two characters into "end".
        QCOMPARE(lines.offsetOf({1, 2}), 20'000'003 + 1 + 2);
        QCOMPARE(lines.positionAt(20'000'004), (TextPos{1, 0}));
        const auto found = lines.find(u"MID", {0, 0}, FindDirection::Forward, Qt::CaseSensitive);
        QVERIFY(found);
        QCOMPARE(found->from, (TextPos{0, 19'999'999}));
        // The line is now 20,000,003 long, so this leaves its first and last x.
        lines.remove({0, 1}, {0, 20'000'002});
        QCOMPARE(lines.toPlainText(), "xx\nend");
    }

    // A block holds one byte a character until a character beyond Latin-1 comes into it; that
    // block alone widens, and the text reads, finds and edits the same either way.
    void latin1AndUtf16BlocksMixed() {
        // The literal is cut after \xdf because a hex escape takes in the hex digits that follow
        // it, and the e would be one.
        const QString latin1 = latin1Lines(20000,
                                           "caf\xe9 Stra\xdf"
                                           "e k=");
        const QString text =
            latin1 + QStringView(u"\u20ac wide \U0001F600 line\n").toString() + latin1;
        TextLines lines;
        lines.setText(text);
        QCOMPARE(lines.toPlainText(), text);
        // There are 40001 LFs, 20000 on either side of the wide line and its own, so 40002 lines.
        QVERIFY(lines.lineCount() > 40000);
        QCOMPARE(lines.wideBlockCount(), size_t(1));
        // One byte a character but in the wide block.
        QVERIFY2(lines.textBytes() < size_t(text.size()) + 2 * (size_t(1) << 17),
                 qPrintable(QString::number(lines.textBytes())));
        QCOMPARE(lines.toUtf8(), text.toStdString());
        QCOMPARE(lines.line(20000), QStringView(u"\u20ac wide \U0001F600 line").toString());
        QCOMPARE(lines.lineView(3), QString::fromLatin1("caf\xe9 Stra\xdf"
                                                        "e k=3"));
        // The range runs from a Latin-1 line through the wide one into the next, so narrow and
        // wide characters have to be joined.
        QCOMPARE(lines.text({19999, 0}, {20001, 3}),
                 QString::fromLatin1("caf\xe9 Stra\xdf"
                                     "e k=19999\n") +
                     QStringView(u"\u20ac wide \U0001F600 line\ncaf").toString());
    }

    void findSeesWhatUtf16Sees_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<Qt::CaseSensitivity>("cs");
        QTest::newRow("beyond ASCII") << QString::fromLatin1(
                                             "\xe9 Stra\xdf"
                                             "e k=15001")
                                      << Qt::CaseSensitive;
        QTest::newRow("beyond ASCII, any case") << QString::fromLatin1(
                                                       "\xc9 STRA\xdf"
                                                       "E K=30001")
                                                << Qt::CaseInsensitive;
        // The Kelvin sign folds to k: found in a Latin-1 block only if looked for as in UTF-16.
        QTest::newRow("folding from beyond Latin-1")
            << QStringView(u"e \u212a=15001").toString() << Qt::CaseInsensitive;
        // Where case matters the Kelvin sign equals no k, and the text has no Kelvin sign, so
        // QString finds nothing and the store must agree.
        QTest::newRow("beyond Latin-1, matching case")
            << QStringView(u"e \u212a=15001").toString() << Qt::CaseSensitive;
        QTest::newRow("in the wide block")
            << QStringView(u"\u20ac WIDE").toString() << Qt::CaseInsensitive;
        QTest::newRow("absent") << QString("k=39999") << Qt::CaseSensitive;
    }
    void findSeesWhatUtf16Sees() {
        QFETCH(QString, needle);
        QFETCH(Qt::CaseSensitivity, cs);
        const QString latin1 = latin1Lines(20000,
                                           "caf\xe9 Stra\xdf"
                                           "e k=");
        const QString text = latin1 + QStringView(u"\u20ac wide \U0001F600 line\n").toString() +
                             latin1Lines(20000, "x") +
                             latin1Lines(20000,
                                         "caf\xe9 Stra\xdf"
                                         "e k=");
        TextLines lines;
        lines.setText(text);
        // Half the text falls among the x lines. A needle such as "k=15001" therefore lies on both
        // sides, while the wide line lies before this place and forward is reached only by going
        // round.
        const TextPos mid = lines.positionAt(text.size() / 2);
        for (const FindDirection direction : {FindDirection::Forward, FindDirection::Backward}) {
            const qsizetype start = lines.offsetOf(mid);
            // lastIndexOf accepts a match that starts at the index given, the store's backward
            // search does not, hence start - 1. A start of 0 has its own case, because -1 means
            // the last character to QString.
            qsizetype at = direction == FindDirection::Forward
                               ? text.indexOf(needle, start, cs)
                               : (start > 0 ? text.lastIndexOf(needle, start - 1, cs) : -1);
            bool wrapped = false;
            if (at < 0) {
                at = direction == FindDirection::Forward ? text.indexOf(needle, 0, cs)
                                                         : text.lastIndexOf(needle, -1, cs);
                // Also set when nothing was found at all, but the loop then goes on before wrapped
                // is compared.
                wrapped = true;
            }
            const auto found = lines.find(needle, mid, direction, cs);
            QCOMPARE(bool(found), at >= 0);
            if (!found)
                continue;
            QCOMPARE(found->from, lines.positionAt(at));
            QCOMPARE(found->to, lines.positionAt(at + needle.size()));
            QCOMPARE(found->wrapped, wrapped);
        }
    }

    void anEditWidensOnlyItsBlock() {
        const QString text = latin1Lines(30000, "na\xefve=");
        TextLines lines;
        lines.setText(text);
        QCOMPARE(lines.wideBlockCount(), size_t(0));
        const size_t narrow = lines.textBytes();
        // One byte a character; the LF between two blocks is not held.
        QVERIFY(narrow <= size_t(text.size()) && narrow > size_t(text.size()) * 999 / 1000);
        QString model = text;
        // Into the middle of a line, then a Latin-1 one into the same block, then one across
        // blocks.
        lines.insert({15000, 3}, u"\u0101\U0001F600");
        // offsetOf is asked after the store was edited. That is fine here, since the place where
        // the new text begins does not move.
        model.insert(lines.offsetOf({15000, 3}), u"\u0101\U0001F600");
        lines.insert({15000, 1}, QString::fromLatin1("\xff"));
        model.insert(lines.offsetOf({15000, 1}), QChar(0xff));
        QCOMPARE(lines.toPlainText(), model);
        QCOMPARE(lines.wideBlockCount(), size_t(1));
        QVERIFY2(lines.textBytes() < narrow + 2 * (size_t(1) << 17),
                 qPrintable(QString::number(lines.textBytes())));
        // "na\xefve=15000" took the wide characters at column 3 and then \xff at column 1, before
        // them, so both show in this order.
        QCOMPARE(lines.line(15000), QString::fromLatin1("n\xff"
                                                        "a\xef") +
                                        QStringView(u"\u0101\U0001F600").toString() +
                                        QString("ve=15000"));
        // Here the offsets are needed before the removal; afterwards the end would point
        // elsewhere.
        const qsizetype from = lines.offsetOf({14000, 2}), to = lines.offsetOf({29000, 1});
        lines.remove({14000, 2}, {29000, 1});
        model.remove(from, to - from);
        QCOMPARE(lines.toPlainText(), model);
        QCOMPARE(lines.toUtf8(), model.toStdString());
        QCOMPARE(lines.wideBlockCount(), size_t(0));
    }

    // Pieces cut anywhere: in a character of two, three or four bytes, between CR and LF, in
    // the byte order mark.
    void builtFromPiecesCutAnywhere() {
        const std::string utf8 =
            "\xEF\xBB\xBF[s\xC3\xA9]\r\nk=\xE2\x82\xAC\r\r\nv="
            "\xF0\x9F\x98\x80\rend\n\r\n\xEF\xBB\xBFz\r";
        // The three bytes of the first mark are cut off, as the builder drops it; the later mark
        // is text and stays.
        std::string withoutBom = utf8.substr(3);
        const QString expected = withLfBreaks(QString::fromStdString(withoutBom));
        // The cuts at 0 and at the full size give an empty piece first or last, which append must
        // accept.
        for (size_t cut = 0; cut <= utf8.size(); ++cut) {
            TextLinesBuilder builder;
            builder.append(std::string_view(utf8).substr(0, cut));
            builder.append(std::string_view(utf8).substr(cut));
            const TextLines lines = std::move(builder).finish();
            QCOMPARE(lines.toPlainText(), expected);
        }
        TextLinesBuilder bytes;
        for (char c : utf8) bytes.append(std::string_view(&c, 1));
        const TextLines lines = std::move(bytes).finish();
        QCOMPARE(lines.toPlainText(), expected);
        // Seven breaks: CRLF, CR, CRLF, CR, LF, CRLF and the CR at the end, for which no LF comes.
        // The last line is empty.
        QCOMPARE(lines.lineCount(), 8);
        QCOMPARE(lines.wideBlockCount(), size_t(1));
    }

    // Large pieces, and a text of several blocks whose pieces end in a CR.
    void builtFromLargePieces() {
        std::string utf8;
        for (int i = 0; i < 60000; ++i)
            utf8 += "key" + std::to_string(i) + "=\xC3\xA9t\xC3\xA9\r\n";
        const QString expected = withLfBreaks(QString::fromStdString(utf8));
        TextLinesBuilder builder;
        // Lines from key10000 on take 16 bytes, and 100001 leaves 1 when divided by 16, so there
        // the cut moves on by one byte from piece to piece.
        for (size_t at = 0; at < utf8.size(); at += 100001)
            builder.append(std::string_view(utf8).substr(at, 100001));
        const TextLines lines = std::move(builder).finish();
        QCOMPARE(lines.toPlainText(), expected);
        QCOMPARE(lines.wideBlockCount(), size_t(0));
        QVERIFY(lines.textBytes() <= size_t(expected.size()));
        QVERIFY(lines.textBytes() > size_t(expected.size()) * 999 / 1000);
    }

    void utf8PiecesMakeToUtf8() {
        TextLines lines;
        QCOMPARE(joined(lines), std::string());
        // A line of pairs longer than a piece, so that a piece's end falls between halves.
        const QString pairs = QStringView(u"\U0001F600").toString().repeated(200000);
        // The last line has 300000 characters of one byte in Latin-1 and two in UTF-8, so the
        // bound on a piece must hold for the bytes given out.
        const QString text = latin1Lines(30000, "\xe0 la ") + pairs +
                             QStringView(u"\n\u0100\n\n").toString() + latin1Lines(30000, "\xe7") +
                             QString(300000, u'\xe9');
        lines.setText(text);
        const std::string whole = lines.toUtf8();
        QCOMPARE(whole, text.toStdString());
        QCOMPARE(joined(lines), whole);
    }

    // A text built like another shares the blocks that came out the same; a change of either
    // leaves the other as it was.
    void aTextBuiltAgainSharesItsBlocks() {
        const std::string first = latin1Lines(40000, "\xe9t\xe9=").toStdString();
        TextLines a;
        a.setUtf8(first);
        std::string second = first;
        const size_t at = first.find('=', first.size() / 2);
        // One byte for one byte, so the text behind it keeps its length and its offsets.
        second[at] = '#';
        TextLinesBuilder builder(a);
        builder.append(second);
        TextLines b = std::move(builder).finish();
        QCOMPARE(b.toUtf8(), second);
        const TextLines::Difference d = TextLines::differenceOf(a, b);
        // Differences are counted in characters, while at is a byte offset. \xe9 takes two bytes
        // in UTF-8, so the text before the change is decoded to count it.
        const qsizetype changedAt = QString::fromStdString(first.substr(0, at)).size();
        QCOMPARE(d.prefix, changedAt);
        QCOMPARE(d.suffix, a.characterCount() - changedAt - 1);
        QVERIFY(b.bytesSharedWith(a) > a.textBytes() * 3 / 4);
        // Less than the whole, because the block with the changed character belongs to b alone.
        QVERIFY(b.bytesSharedWith(a) < a.textBytes());
        b.insert({0, 0}, u"changed ");
        b.remove({39999, 0}, {39999, 3});
        QCOMPARE(a.toUtf8(), first);
        QCOMPARE(b.line(0), QString::fromLatin1("changed \xe9t\xe9=0"));
    }

    void fewBytesPerLine() {
        TextLines lines;
        lines.setUtf8(std::string(1'000'000, '\n'));
        QCOMPARE(lines.lineCount(), 1'000'001);
        QVERIFY2(lines.overheadBytes() <= 16u * 1'000'001,
                 qPrintable(QString::number(lines.overheadBytes())));
        // Also after lines were added one by one.
        for (int i = 0; i < 3000; ++i) lines.insert({i * 300, 0}, u"a\n");
        // The 3000 insertions, 300 lines apart, leave 1,003,001 lines, and the bound of 16 bytes a
        // line holds for that number.
        QVERIFY2(lines.overheadBytes() <= 16u * size_t(lines.lineCount()),
                 qPrintable(QString::number(lines.overheadBytes())));
    }
};

QTEST_MAIN(TextLinesTest)
#include "text_lines_test.moc"

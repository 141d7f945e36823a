// Where the pieces of long lines of wide, combining, joined and right-to-left text are drawn:
// each where the text before it ends, as the caret, clicks and the extents assistive tools
// read say.
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QtTest>
#include <algorithm>

#include "shown_view.h"
#include "textview/buffer/column_tally.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

namespace {

constexpr int kMargin = 4;  // the view's, left of the text

enum class Face { Fixed, Proportional };

QFont fontOf(Face face) {
    return face == Face::Fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                               : QFont("DejaVu Sans");
}

// How far the text reaches laid out in one line, tab stops every eight spaces.
qreal advanceInOne(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabColumns * QFontMetricsF(font).horizontalAdvance(u' '));
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e7);
    layout.endLayout();
    return line.horizontalAdvance();
}

// The same, laid out in runs of a few hundred characters, as a run of thousands drifts, each
// tab reaching the next stop.
qreal advanceOf(const QString& text, const QFont& font) {
    const qreal tab = kTabColumns * QFontMetricsF(font).horizontalAdvance(u' ');
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qreal x = 0;
    QString run;
    int count = 0;
    for (int at = 0; at < text.size();) {
        const int next = int(finder.toNextBoundary());
        if (text[at] == u'\t') {
            x = (std::floor((x + advanceInOne(run, font)) / tab) + 1) * tab;
            run.clear();
        } else {
            run += text.mid(at, next - at);
            if (++count % 300 == 0) {
                x += advanceInOne(run, font);
                run.clear();
            }
        }
        at = next;
    }
    return x + advanceInOne(run, font);
}

QString repeated(const char* utf8, int times) {
    return QString::fromUtf8(utf8).repeated(times);
}

// Where characters start, near each multiple of 1024 units and a few between.
QList<int> boundariesToCheck(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    QList<int> all;
    for (int at = 0; at >= 0; at = int(finder.toNextBoundary())) all << at;
    QList<int> picked;
    for (int i = 0; i < all.size(); ++i) {
        const int at = all[i];
        const int near = at % 1024;
        if (near <= 2 || near >= 1022 || i % 997 == 0 || i == all.size() - 1)
            picked << at;
    }
    return picked;
}

struct WideView {
    PlainTextView view;
    QString text;
    WideView(const QString& line, Face face) : text(line) {
        view.setFont(fontOf(face));
        velmora::textview::test::showWithText(view, line, {500, 120});
    }
    // The x of a viewport point, counted from the line's start.
    qreal lineX(int viewportX) const {
        return viewportX - kMargin + view.horizontalScrollBar()->value();
    }
    int viewportX(qreal lineX) const {
        return int(std::floor(lineX)) + kMargin - view.horizontalScrollBar()->value();
    }
};

}  // namespace

Q_DECLARE_METATYPE(Face)

class LongLinePlacementTest : public QObject {
    Q_OBJECT

  private slots:
    void lines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Face>("face");
        QTest::addColumn<bool>("rightToLeft");
        // clang-format off
        QTest::newRow("CJK") << repeated("中", 10000) << Face::Fixed << false;
        QTest::newRow("emoji, pairs across piece edges") << repeated("a\xF0\x9F\x98\x80", 3000) << Face::Fixed << false;
        QTest::newRow("CJK, ASCII and tabs") << repeated("中文ab\tc=", 1500) << Face::Fixed << false;
        QTest::newRow("combining marks") << repeated("e\xCC\x81o\xCC\x88", 2000) << Face::Fixed << false;
        QTest::newRow("joined emoji") << repeated("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB ", 1200) << Face::Fixed << false;
        QTest::newRow("a proportional font") << repeated("Wide iii ", 1000) << Face::Proportional << false;
        QTest::newRow("Hebrew") << repeated("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", 1500) << Face::Fixed << true;
        QTest::newRow("Arabic") << repeated("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ", 1500) << Face::Fixed << true;
        // clang-format on
    }

    // Each character sits where the ones before it end: left to right, the caret at a
    // character's start is at the advance of the text before it; right to left too, the
    // characters' extents meet end to end, none over another.
    void charactersSitWhereTheTextBeforeThemEnds_data() { lines_data(); }
    void charactersSitWhereTheTextBeforeThemEnds() {
        QFETCH(QString, text);
        QFETCH(Face, face);
        QFETCH(bool, rightToLeft);
        QVERIFY(text.size() > 4096);
        WideView s(text, face);
        if (!rightToLeft) {
            for (int at : boundariesToCheck(text)) {
                s.view.setCursorPosition(0, at);
                s.view.viewport()->repaint();
                const qreal x = s.lineX(s.view.cursorRect().x());
                const qreal expected = advanceOf(text.left(at), s.view.font());
                QVERIFY2(qAbs(x - expected) <= 1.5,
                         qPrintable(QString("at %1: %2, not %3").arg(at).arg(x).arg(expected)));
            }
            return;
        }
        QList<std::tuple<int, int, int>> extents;
        for (int at = 0; at < text.size(); ++at) {
            const QRect r = s.view.characterRect({0, at});
            const int left = int(s.lineX(r.left()));
            extents.append({left, left + r.width(), at});
        }
        std::sort(extents.begin(), extents.end());
        for (int i = 1; i < extents.size(); ++i)
            QVERIFY2(qAbs(std::get<0>(extents[i]) - std::get<1>(extents[i - 1])) <= 1,
                     qPrintable(QString("character %1 from %2 after %3 to %4")
                                    .arg(std::get<2>(extents[i]))
                                    .arg(std::get<0>(extents[i]))
                                    .arg(std::get<2>(extents[i - 1]))
                                    .arg(std::get<1>(extents[i - 1]))));
        QCOMPARE(std::get<0>(extents.first()), 0);
    }

    // The text typed far into the line is drawn where the caret after it is, and the line
    // scrolls to its very end.
    void typedTextIsWhereTheCaretIs_data() { lines_data(); }
    void typedTextIsWhereTheCaretIs() {
        QFETCH(QString, text);
        QFETCH(Face, face);
        QFETCH(bool, rightToLeft);
        if (rightToLeft)
            QSKIP("right to left, the caret after a character is at its left");
        WideView s(text, face);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(5000);
        const int at = finder.isAtBoundary() ? 5000 : int(finder.toNextBoundary());
        s.view.setCursorPosition(0, at);
        QTest::sendKeyEvent(QTest::Click, &s.view, Qt::Key_unknown, QString::fromUtf8("中"),
                            Qt::NoModifier);
        s.view.viewport()->repaint();
        const QString typed = s.view.line(0);
        QCOMPARE(typed, text.left(at) + QString::fromUtf8("中") + text.mid(at));
        const qreal x = s.lineX(s.view.cursorRect().x());
        const qreal expected = advanceOf(typed.left(at + 1), s.view.font());
        QVERIFY2(qAbs(x - expected) <= 1.5, qPrintable(QString("%1, not %2").arg(x).arg(expected)));
        QVERIFY(s.view.viewport()->rect().contains(s.view.cursorRect().center()));
        // The end shows, after the last character.
        QTest::keyClick(&s.view, Qt::Key_End);
        s.view.viewport()->repaint();
        QScrollBar* h = s.view.horizontalScrollBar();
        h->setValue(h->maximum());
        QVERIFY(s.lineX(s.view.viewport()->width()) >= advanceOf(typed, s.view.font()));
    }

    // A click at the x where a character starts puts the caret before it.
    void aClickAtACharacterPutsTheCaretThere_data() { lines_data(); }
    void aClickAtACharacterPutsTheCaretThere() {
        QFETCH(QString, text);
        QFETCH(Face, face);
        QFETCH(bool, rightToLeft);
        if (rightToLeft)
            QSKIP("right to left, a piece's first character is at its right");
        WideView s(text, face);
        QScrollBar* h = s.view.horizontalScrollBar();
        for (int at : boundariesToCheck(text)) {
            // Scrolled to where the text says the character is: every one can be brought in.
            const qreal x = advanceOf(text.left(at), s.view.font());
            h->setValue(int(x) - 100);
            s.view.viewport()->repaint();
            const int vx = s.viewportX(x) + 1;
            QVERIFY2(vx >= 0 && vx < s.view.viewport()->width(),
                     qPrintable(QString("at %1: %2 cannot be scrolled to").arg(at).arg(x)));
            QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, {vx, 8});
            QCOMPARE(s.view.cursorColumn(), at);
        }
    }
};

QTEST_MAIN(LongLinePlacementTest)
#include "long_line_placement_test.moc"

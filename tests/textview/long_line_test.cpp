// A view holding a line of twenty million characters: it opens, scrolls, edits, paints and
// maps places to points and back as a short line does, tabs included.
#include <QFontDatabase>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "textview/buffer/column_tally.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

Q_DECLARE_METATYPE(TextPos)

namespace {

constexpr int kLength = 20'000'000;

// x characters with a tab now and then, so that the columns run ahead of the units.
QString longLine() {
    QString line(kLength, u'x');
    for (int i = 3; i < kLength; i += 4099) line[i] = u'\t';
    return line;
}

struct LongView {
    PlainTextView view;
    QString line = longLine();
    explicit LongView(int pixelSize = 0) {
        // The window's views show a fixed font.
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (pixelSize)
            f.setPixelSize(pixelSize);
        view.setFont(f);
        view.resize(400, 200);
        view.setText((line + "\nshort").toStdString());
        view.show();
        view.activateWindow();
        view.setFocus();
        if (!QTest::qWaitForWindowActive(&view))
            qWarning("view not active");
    }
    void paint() { view.viewport()->repaint(); }
};

}  // namespace

class LongLineTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<LongView> shared_;

  private slots:
    void cleanupTestCase() { shared_.reset(); }

    void placesMapToPointsAndBack_data() {
        QTest::addColumn<int>("column");
        for (int c : {0, 1, 4, 1023, 4096, 4097, 8191, 123457, 10'000'000, kLength - 1, kLength})
            QTest::newRow(qPrintable(QString::number(c))) << c;
    }
    void placesMapToPointsAndBack() {
        QFETCH(int, column);
        if (!shared_)
            shared_ = std::make_unique<LongView>();
        LongView& s = *shared_;
        s.view.setCursorPosition(0, column);
        s.paint();
        const QRect r = s.view.cursorRect();
        QVERIFY2(s.view.viewport()->rect().contains(r.center()), "the cursor is in view");
        QCOMPARE(s.view.positionAt(r.topLeft() + QPoint(1, 2)), (TextPos{0, column}));
        // Where the cursor is drawn follows the columns, tabs reaching their stops.
        const qreal advance = QFontMetricsF(s.view.font()).horizontalAdvance(u' ');
        const qreal x = r.x() + s.view.horizontalScrollBar()->value() - 4;  // the margin
        const qreal expected = columnsOf(QStringView(s.line).left(column)) * advance;
        QVERIFY2(qAbs(x - expected) <= 2, qPrintable(QString("%1 %2").arg(x).arg(expected)));
    }

    void editsAndKeysWork() {
        LongView s;
        QTest::keyClick(&s.view, Qt::Key_End);
        QCOMPARE(s.view.cursorColumn(), kLength);
        QTest::keyClicks(&s.view, "END");
        // A word is looked for within the piece laid out around the cursor.
        QTest::keyClick(&s.view, Qt::Key_Left, Qt::ControlModifier);
        QVERIFY(s.view.cursorColumn() < kLength + 3);
        QVERIFY(s.view.cursorColumn() >= kLength + 3 - 2048);
        s.view.setCursorPosition(0, 4096);
        QTest::keyClick(&s.view, Qt::Key_Right);
        QTest::keyClick(&s.view, Qt::Key_Left);
        QTest::keyClick(&s.view, Qt::Key_Left);
        QCOMPARE(s.view.cursorColumn(), 4095);
        QTest::keyClick(&s.view, Qt::Key_Delete);
        s.paint();
        QCOMPARE(s.view.lineView(0).size(), qsizetype(kLength + 2));
        QCOMPARE(s.view.lineView(0).right(3), u"END");
        QTest::keyClick(&s.view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(s.view.lineView(0).size(), qsizetype(kLength + 3));
        QTest::keyClick(&s.view, Qt::Key_Down);
        QCOMPARE(s.view.cursorLine(), 1);
        QCOMPARE(s.view.cursorColumn(), 5);
        QVERIFY(s.view.viewport()->rect().contains(s.view.cursorRect().center()));
    }

    void aWiderTextScrollsInSteps() {
        // A big font takes the width past what a scroll bar counts.
        LongView s(120);
        QScrollBar* h = s.view.horizontalScrollBar();
        QVERIFY(h->maximum() > 0);
        s.view.setCursorPosition(0, kLength);
        s.paint();
        QVERIFY(s.view.viewport()->rect().contains(s.view.cursorRect().center()));
        QCOMPARE(s.view.positionAt(s.view.cursorRect().topLeft() + QPoint(1, 2)),
                 (TextPos{0, kLength}));
        h->setValue(h->maximum() / 2);
        s.paint();
        const TextPos middle = s.view.positionAt({200, 5});
        QVERIFY(middle.column > kLength / 2 - kLength / 10 &&
                middle.column < kLength / 2 + kLength / 10);
    }
};

QTEST_MAIN(LongLineTest)
#include "long_line_test.moc"

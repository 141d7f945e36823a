// The views' colouring: which spans of a line get which look, that the looks read on light and
// dark backgrounds, and that a view is coloured where it is painted without its text changing.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>
#include <QtTest>

#include "textview/colouring/highlight_formats.h"
#include "textview/view/plain_text_view.h"
#include "window/highlight_spans.h"

using namespace velmora::window;
using namespace velmora::textview;

namespace {

// Indexed by the value of the kind, so the names must stay in the order of SpanKind, and a new
// kind needs its name at the same place.
QString kindName(SpanKind k) {
    static const char* names[] = {"section", "key", "comment", "tag", "declaration", "text"};
    return names[int(k)];
}

// "kind start+length" for each span, in order, joined by ", ".
QString describe(const std::vector<Span>& spans) {
    // Turns the spans into one string, so that a failed comparison shows them all at once. No
    // spans give an empty string.
    QStringList parts;
    for (const Span& s : spans)
        parts << QString("%1 %2+%3").arg(kindName(s.kind)).arg(s.start).arg(s.length);
    return parts.join(", ");
}

QPalette palette(QColor base, QColor text) {
    QPalette p;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    return p;
}

QString lines(int count) {
    QStringList l;
    for (int i = 0; i < count; ++i) l << (i % 10 == 0 ? QString("[S%1]").arg(i) : "key=value");
    return l.join('\n');
}

}  // namespace

// The first tests give single lines to iniSpans and xmlSpans and compare the spans. The later ones
// show a real view, force a paint and ask it which formats or layouts that paint used.
class HighlightTest : public QObject {
    Q_OBJECT

  private slots:
    void iniLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("spans");
        auto row = [](const char* name, const char* line, const char* spans) {
            QTest::newRow(name) << QString(line) << QString(spans);
        };
        row("section header", "[Window]", "section 0+8");
        // The blanks outside the brackets are left out and the one inside is kept: the span starts
        // at 2 and covers the 9 characters of "[Win dow]".
        row("header trimmed of spaces", "  [Win dow]  ", "section 2+9");
        row("empty brackets", "[]", "section 0+2");
        // Spaces may stand before a header but a tab may not, so this line is an entry. The name
        // of an entry is trimmed of tabs as well, hence the start at 1.
        row("tab before brackets is an entry", "\t[x]", "key 1+3");
        row("one bracket", "[Window", "key 0+7");
        row("entry", "Width=640", "key 0+5");
        row("entry name trimmed", " \tWidth \t= 640", "key 2+5");
        row("first = ends the name", "a=b=c", "key 0+1");
        row("entry without =", "Flag", "key 0+4");
        // A name of no length gives no span at all, not one of length 0.
        row("empty name", "=640", "");
        row("semicolon comment", "; note", "comment 0+6");
        // The comment mark is looked for before the equals sign: the whole rest of the line, 8
        // characters from 2, is comment and "note" is no key.
        row("hash comment after blanks", " \t# note=x", "comment 2+8");
        // A comment mark counts at the start of a line, after blanks at most. Values get no span.
        row("comment mark inside a value", "k=v ; not a comment", "key 0+1");
        row("blank", " \t ", "");
        row("empty", "", "");
    }
    void iniLines() {
        QFETCH(QString, line);
        QFETCH(QString, spans);
        QCOMPARE(describe(iniSpans(line)), spans);
    }

    void xmlLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("spans");
        auto row = [](const char* name, const char* line, const char* spans) {
            QTest::newRow(name) << QString(line) << QString(spans);
        };
        row("declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "declaration 0+38");
        row("indented open tag", "  <SectionList>", "tag 2+13");
        // The spans meet without a gap: the tag takes 4 to 9, the text 10 to 15 and the end tag 16
        // to 22.
        row("leaf", "    <Name>Window</Name>", "tag 4+6, text 10+6, tag 16+7");
        row("text keeps inner spaces", "<Value>a  b</Value>", "tag 0+7, text 7+4, tag 11+8");
        // The blanks at 3 and 5 belong to no span, so the text is the single character at 4.
        row("text trimmed of blanks", "<V> x </V>", "tag 0+3, text 4+1, tag 6+4");
        row("empty element", "<Value/>", "tag 0+8");
        // Lengths count the characters as they are written: "a &amp; b" is 9, not the 5 it stands
        // for.
        row("entity in text", "<V>a &amp; b</V>", "tag 0+3, text 3+9, tag 12+4");
        // The > inside does not end the comment, which runs to its own closing mark.
        row("comment", "<!-- a > b -->", "comment 0+14");
        // The whole section, marks included, is text, and the <x> in it is no tag.
        row("CDATA", "<![CDATA[<x>]]>", "text 0+15");
        // A mark that is not closed on its line is coloured to the end of that line.
        row("tag without end", "<Name", "tag 0+5");
        row("declaration without end", "<?xml", "declaration 0+5");
        row("text alone", "plain", "text 0+5");
        row("blank", "   ", "");
    }
    void xmlLines() {
        QFETCH(QString, line);
        QFETCH(QString, spans);
        QCOMPARE(describe(xmlSpans(line)), spans);
    }

    void looksReadOnLightAndDarkBackgrounds_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << palette(Qt::white, Qt::black);
        QTest::newRow("dark") << palette(QColor(0x23, 0x26, 0x29), QColor(0xfc, 0xfc, 0xfc));
        // A middle grey leaves the least room. By the usual luminance formula black on it has a
        // contrast of about 5.3 and white of just under 4, so a look can reach 4.4 here by being
        // dark but not by being light.
        QTest::newRow("grey") << palette(QColor(0x80, 0x80, 0x80), Qt::black);
        QTest::newRow("dark blue") << palette(QColor(0x00, 0x2b, 0x36), QColor(0x93, 0xa1, 0xa1));
    }
    void looksReadOnLightAndDarkBackgrounds() {
        QFETCH(QPalette, palette);
        HighlightFormats formats(palette);
        const QColor base = palette.color(QPalette::Base);
        const QColor text = palette.color(QPalette::Text);
        for (int k = 0; k < kSpanKindCount; ++k) {
            auto kind = SpanKind(k);
            QColor c = formats.of(kind).foreground().color();
            // Comments and declarations may be fainter than the rest, so a lower contrast is
            // enough for them.
            bool muted = kind == SpanKind::Comment || kind == SpanKind::Declaration;
            QVERIFY2(contrastRatio(c, base) >= (muted ? 2.9 : 4.4), qPrintable(kindName(kind)));
            QVERIFY2(c != text, qPrintable(kindName(kind)));
        }
        // Compared are looks that occur in the same sort of document. A key and a tag, which
        // belong to different views, may share a colour.
        QVERIFY(formats.of(SpanKind::Section).foreground() !=
                formats.of(SpanKind::Key).foreground());
        QVERIFY(formats.of(SpanKind::Tag).foreground() != formats.of(SpanKind::Text).foreground());
    }

    void colourLinesWhereTheyArePaintedOnly() {
        PlainTextView view;
        view.setHighlighter(iniSpans);
        view.resize(300, 200);
        view.setPlainText(lines(100000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        QCOMPARE(view.paintedFormats(0).size(), 1);
        QCOMPARE(view.paintedFormats(1).size(), 1);
        QVERIFY(view.paintedFormats(50000).isEmpty());

        view.verticalScrollBar()->setValue(50000);
        view.viewport()->repaint();
        QCOMPARE(view.paintedFormats(50000).size(), 1);
    }

    void colouringLeavesTextAndUndoAlone() {
        PlainTextView view;
        view.setHighlighter(iniSpans);
        const QString text = "[A]\nk=1\n; c\n";
        view.setPlainText(text);
        // Attached after the text is set, so the signal of that change is not counted, and one
        // sent by the colouring would be.
        QSignalSpy changed(&view, &PlainTextView::textChanged);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        // Lets anything the paint has queued take place before the text, the signals and the
        // history are checked.
        QCoreApplication::processEvents();
        QVERIFY(!view.paintedFormats(0).isEmpty());
        QCOMPARE(view.toPlainText(), text);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!view.isUndoAvailable());
    }

    void aColouredLineIsNotLaidOutAgainOnTheNextPaint() {
        PlainTextView view;
        view.setHighlighter(xmlSpans);
        view.setPlainText("<?xml version=\"1.0\"?>\n<A>\n  <B>x</B>\n</A>");
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        QList<const QTextLayout*> before;
        for (int i = 0; i < view.lineCount(); ++i) before << view.paintedLayout(i);
        // All four lines must have been painted. Two missing layouts would compare as equal below
        // and prove nothing.
        QVERIFY(!before.contains(nullptr));
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        // The same pointer means that the layout was kept. A line laid out again would fail even
        // if it looked the same.
        for (int i = 0; i < view.lineCount(); ++i) QCOMPARE(view.paintedLayout(i), before[i]);
    }

    void anEditedLineIsColouredAnew() {
        PlainTextView view;
        view.setHighlighter(iniSpans);
        // Without its opening bracket the first line is an entry whose name is all 7 characters.
        // The "[" typed later makes it a header of 8, which is bold.
        view.setPlainText("Window]\nk=1");
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        // Asked of the view anew at each call. A line without formats gives an empty range, so the
        // length check fails instead of the access.
        auto look = [&] { return view.paintedFormats(0).value(0); };
        QCOMPARE(look().length, 7);
        QVERIFY(look().format.fontWeight() != QFont::Bold);

        view.setCursorPosition(0, 0);
        QTest::keyClicks(&view, "[");
        view.viewport()->repaint();
        QCOMPARE(look().length, 8);
        QCOMPARE(look().format.fontWeight(), int(QFont::Bold));
    }

    void aNewPaletteRecoloursTheView() {
        PlainTextView view;
        view.setHighlighter(xmlSpans);
        view.setPalette(palette(Qt::white, Qt::black));
        view.setPlainText("<Name>Window</Name>");
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        // The line begins with its opening tag, so the first format is the tag's.
        auto tagColour = [&] { return view.paintedFormats(0).value(0).format.foreground(); };
        QBrush light = tagColour();
        view.setPalette(palette(Qt::black, Qt::white));
        view.viewport()->repaint();
        QVERIFY(tagColour() != light);
        // A changed colour is not enough: it must be the one that the looks built from the view's
        // present palette give to a tag.
        QCOMPARE(tagColour(), HighlightFormats(view.palette()).of(SpanKind::Tag).foreground());
    }
};

// The tests show real views, so they need an application object with a GUI.
QTEST_MAIN(HighlightTest)
#include "highlight_test.moc"

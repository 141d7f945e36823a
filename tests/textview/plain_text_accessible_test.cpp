// What assistive tools get from the text view: the text around every offset, the
// events of each edit, move and selection, and the selection calls.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QClipboard>
#include <QScrollBar>
#include <QtTest>

#include "shown_view.h"
#include "textview/accessibility/plain_text_accessible.h"
#include "textview/accessibility/text_boundaries.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

namespace {

// What the update handler saw, as "caret 3", "insert 1 'x'", "select 0 5".
QStringList* recorded = nullptr;

// Takes its argument by value because replace changes it in place. Breaks become a visible \n, so
// an expected event can be written on one line.
QString quoted(QString s) {
    return u'\'' + s.replace(u'\n', QStringLiteral("\\n")) + u'\'';
}

// Turns each text, caret or selection event into one line of text. The handler is a plain function
// with no state of its own, so it writes through the global pointer.
void record(QAccessibleEvent* e) {
    // Null except while the step under test runs, so events from showing the view and from earlier
    // steps are dropped.
    if (!recorded)
        return;
    // The casts below are unchecked and rely on the event's type to tell its class.
    switch (e->type()) {
        case QAccessible::TextCaretMoved:
            *recorded << QString("caret %1")
                             .arg(static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition());
            break;
        case QAccessible::TextInserted: {
            auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
            *recorded
                << QString("insert %1 %2").arg(t->changePosition()).arg(quoted(t->textInserted()));
            break;
        }
        case QAccessible::TextRemoved: {
            auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
            *recorded
                << QString("remove %1 %2").arg(t->changePosition()).arg(quoted(t->textRemoved()));
            break;
        }
        case QAccessible::TextUpdated: {
            // Both texts go into one arg call, which fills the two places in a single pass; a "%3"
            // inside the removed text is then not taken for a place.
            auto* t = static_cast<QAccessibleTextUpdateEvent*>(e);
            *recorded << QString("update %1 %2 %3")
                             .arg(t->changePosition())
                             .arg(quoted(t->textRemoved()), quoted(t->textInserted()));
            break;
        }
        case QAccessible::TextSelectionChanged: {
            auto* t = static_cast<QAccessibleTextSelectionEvent*>(e);
            *recorded << QString("select %1 %2").arg(t->selectionStart()).arg(t->selectionEnd());
            break;
        }
        // Events of other kinds are left out, so the expected lists needn't mention them.
        default:
            break;
    }
}

// The longest text an event carried, and how many told of a change of text.
qsizetype longestCarried = 0;
// Set to zero together with longestCarried just before the step under test, so that setup doesn't
// count.
int textEvents = 0;

// Takes the place of record where texts are large: it keeps sizes rather than copies of the text.
void measure(QAccessibleEvent* e) {
    qsizetype carried = -1;
    switch (e->type()) {
        case QAccessible::TextInserted:
            carried = static_cast<QAccessibleTextInsertEvent*>(e)->textInserted().size();
            break;
        case QAccessible::TextRemoved:
            carried = static_cast<QAccessibleTextRemoveEvent*>(e)->textRemoved().size();
            break;
        case QAccessible::TextUpdated: {
            auto* t = static_cast<QAccessibleTextUpdateEvent*>(e);
            // The limit holds for each text alone, so the longer of the two is what counts.
            carried = std::max(t->textRemoved().size(), t->textInserted().size());
            break;
        }
        // Returns before the counting below, so caret and selection events don't add to
        // textEvents.
        default:
            return;
    }
    ++textEvents;
    longestCarried = std::max(longestCarried, carried);
}

// A shown, focused view holding text, its cursor at the start.
struct ShownView {
    PlainTextView view;
    // Without listened no handler is given to the view. With it, the handler is in place before
    // the text is shown, but record stays silent until a test sets recorded.
    explicit ShownView(const QString& text, bool listened = true) {
        if (listened)
            sendAccessibleEventsTo(view, record);
        velmora::textview::test::showWithText(view, text, {300, 200});
    }
    // Asks Qt for the interface on each call; Qt owns it, so callers must not delete it.
    QAccessibleTextInterface* text() {
        return QAccessible::queryAccessibleInterface(&view)->textInterface();
    }
    // Just inside the character's top left corner, so a press there resolves to the place before
    // the character, not after it. The character has to be within the viewport for a mouse event
    // to reach it.
    QPoint pointOf(int line, int column) {
        return view.characterRect({line, column}).topLeft() + QPoint(1, 2);
    }
};

// Where a pair starts in a line of 6000 pairs, far from its ends.
constexpr int kPairAt = 6000;

using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                    int*) const;

// "start end 'text'"
QString ask(QAccessibleTextInterface* t, Query q, int offset, QAccessible::TextBoundaryType type) {
    // The interface answers -1 for a bad offset, so -2 in a result means that the call never wrote
    // its outputs.
    int start = -2, end = -2;
    const QString text = (t->*q)(offset, type, &start, &end);
    return QString("%1 %2 %3").arg(start).arg(end).arg(quoted(text));
}

}  // namespace

// Lets the boundary type be a test column; addColumn and QFETCH need it as a metatype.
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)

class PlainTextAccessibleTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives one offset and the expected answers before, at and after it, in the form ask
    // returns. An end is exclusive, so "0 1 'a'" is one character.
    void textAroundAnOffset_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QAccessible::TextBoundaryType>("type");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("after");
        // Offsets: "alpha" from 0, "beta." from 6, "Gamma!" from 13, and the end at 19.
        const QString one = "alpha beta.  Gamma!";
        // Adds a break at 19, an empty line at 20 with its own break there, "x" at 21 and the end
        // at 22.
        const QString many = "alpha beta.  Gamma!\n\nx";
        const auto c = QAccessible::CharBoundary;
        const auto w = QAccessible::WordBoundary;
        const auto s = QAccessible::SentenceBoundary;
        const auto l = QAccessible::LineBoundary;
        const auto p = QAccessible::ParagraphBoundary;
        // clang-format off
        QTest::newRow("char at 0") << one << c << 0 << "0 0 ''" << "0 1 'a'" << "1 2 'l'";
        QTest::newRow("char on a space") << one << c << 5 << "4 5 'a'" << "5 6 ' '" << "6 7 'b'";
        // The end is a valid offset, but no character is there, so "at" is empty while "before"
        // still has the last one.
        QTest::newRow("char at the end") << one << c << 19 << "18 19 '!'" << "19 19 ''" << "19 19 ''";
        // For characters a break counts as one, unlike for words, sentences and lines.
        QTest::newRow("char on a break") << many << c << 19 << "18 19 '!'" << "19 20 '\\n'" << "20 21 '\\n'";
        QTest::newRow("char on an empty line") << many << c << 20 << "19 20 '\\n'" << "20 21 '\\n'" << "21 22 'x'";
        // A word takes the blanks after it, so "alpha " ends at 6, where the next word starts.
        QTest::newRow("word at 0") << one << w << 0 << "0 0 ''" << "0 6 'alpha '" << "6 13 'beta.  '";
        QTest::newRow("word in a word") << one << w << 8 << "0 6 'alpha '" << "6 13 'beta.  '" << "13 19 'Gamma!'";
        QTest::newRow("word on a space") << one << w << 12 << "0 6 'alpha '" << "6 13 'beta.  '" << "13 19 'Gamma!'";
        // Unlike a character, the word at the end of the text is the last word, not an empty one.
        QTest::newRow("word at the end") << one << w << 19 << "6 13 'beta.  '" << "13 19 'Gamma!'" << "19 19 ''";
        // The break's offset still belongs to the line it ends, so "at" is that line's last word.
        // What follows is the empty line, an empty range at 20.
        QTest::newRow("word on a break") << many << w << 19 << "6 13 'beta.  '" << "13 19 'Gamma!'" << "20 20 ''";
        QTest::newRow("word on an empty line") << many << w << 20 << "13 19 'Gamma!'" << "20 20 ''" << "21 22 'x'";
        QTest::newRow("word at the end of lines") << many << w << 22 << "20 20 ''" << "21 22 'x'" << "22 22 ''";
        QTest::newRow("sentence at 0") << one << s << 0 << "0 0 ''" << "0 13 'alpha beta.  '" << "13 19 'Gamma!'";
        // Offset 11 is one of the two blanks after the full stop, which belong to the first
        // sentence; the second starts at 13.
        QTest::newRow("sentence on a space") << one << s << 11 << "0 0 ''" << "0 13 'alpha beta.  '" << "13 19 'Gamma!'";
        QTest::newRow("sentence at the end") << one << s << 19 << "0 13 'alpha beta.  '" << "13 19 'Gamma!'" << "19 19 ''";
        QTest::newRow("sentence on a break") << many << s << 19 << "0 13 'alpha beta.  '" << "13 19 'Gamma!'" << "20 20 ''";
        QTest::newRow("sentence after lines") << many << s << 21 << "20 20 ''" << "21 22 'x'" << "22 22 ''";
        // A line's range leaves out its break. A single line has nothing before it and an empty
        // range at its end after it.
        QTest::newRow("line at 0") << one << l << 0 << "0 0 ''" << ("0 19 " + quoted(one)) << "19 19 ''";
        QTest::newRow("line on a break") << many << l << 19 << "0 0 ''" << ("0 19 " + quoted(one)) << "20 20 ''";
        // An empty line answers with an empty range at its own offset, which differs from the -1
        // of a bad offset.
        QTest::newRow("line, an empty one") << many << l << 20 << ("0 19 " + quoted(one)) << "20 20 ''" << "21 22 'x'";
        QTest::newRow("line at the end") << many << l << 22 << "20 20 ''" << "21 22 'x'" << "22 22 ''";
        QTest::newRow("paragraph in the middle") << many << p << 7 << "0 0 ''" << ("0 19 " + quoted(one)) << "20 20 ''";
        // In an empty text offset 0 is both start and end, and is valid for each kind of boundary.
        QTest::newRow("empty text, char") << "" << c << 0 << "0 0 ''" << "0 0 ''" << "0 0 ''";
        QTest::newRow("empty text, word") << "" << w << 0 << "0 0 ''" << "0 0 ''" << "0 0 ''";
        QTest::newRow("empty text, sentence") << "" << s << 0 << "0 0 ''" << "0 0 ''" << "0 0 ''";
        QTest::newRow("empty text, line") << "" << l << 0 << "0 0 ''" << "0 0 ''" << "0 0 ''";
        // The text has 19 characters, so 19 is the last valid offset and 20 gets -1 for start and
        // end.
        QTest::newRow("past the end") << one << w << 20 << "-1 -1 ''" << "-1 -1 ''" << "-1 -1 ''";
        QTest::newRow("before the start") << one << c << -1 << "-1 -1 ''" << "-1 -1 ''" << "-1 -1 ''";
        // The pair takes units 1 and 2. Offset 2 is its second half, yet the answer is the whole
        // pair, 1 to 3. The literal is split before "b" because a hex escape would otherwise take
        // that letter as another digit.
        QTest::newRow("a surrogate pair is one char") << QString::fromUtf8("a\xF0\x9F\x98\x80" "b") << c << 2
            << "0 1 'a'" << QString::fromUtf8("1 3 '\xF0\x9F\x98\x80'") << "3 4 'b'";
        // clang-format on
    }
    void textAroundAnOffset() {
        QFETCH(QString, text);
        QFETCH(QAccessible::TextBoundaryType, type);
        QFETCH(int, offset);
        QFETCH(QString, before);
        QFETCH(QString, at);
        QFETCH(QString, after);
        ShownView s(text);
        // The three queries go to the same view, so an answer must not depend on the one asked
        // before.
        QCOMPARE(ask(s.text(), &QAccessibleTextInterface::textBeforeOffset, offset, type), before);
        QCOMPARE(ask(s.text(), &QAccessibleTextInterface::textAtOffset, offset, type), at);
        QCOMPARE(ask(s.text(), &QAccessibleTextInterface::textAfterOffset, offset, type), after);
    }

    // Every offset of texts that trip boundary finders answers, in the text it names, and
    // walking by "after" reaches the end.
    void everyOffsetAnswers_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("punctuation and spaces") << "  a.b ,, c?!  \n\t\n end. ";
        QTest::newRow("marks and pairs")
            << QString::fromUtf8("e\xCC\x81\xF0\x9F\x98\x80 x\n\xF0\x9F\x98\x80");
        QTest::newRow("breaks only") << "\n\n\n";
        // Longer than the window the boundaries are looked for in, so the word cannot be seen
        // whole from its middle.
        QTest::newRow("a word longer than the window") << QString(10000, u'w') + " end";
        // A high half and a low half kept apart by a letter, so neither has a partner to form a
        // pair with.
        QTest::newRow("a lone surrogate") << QString(QChar(0xD800)) + "a" + QChar(0xDC00);
    }
    void everyOffsetAnswers() {
        QFETCH(QString, text);
        ShownView s(text);
        QAccessibleTextInterface* t = s.text();
        const int n = t->characterCount();
        // Short texts are tried at each offset. The long word's text has 10004 units, so steps of
        // 97 bring it down to 104 offsets for each type and query.
        const int step = n > 200 ? 97 : 1;
        for (auto type :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::LineBoundary, QAccessible::ParagraphBoundary}) {
            // Goes up to n itself, since the end of the text is an offset that must answer too.
            for (int offset = 0; offset <= n; offset += step) {
                for (Query q : {&QAccessibleTextInterface::textBeforeOffset,
                                &QAccessibleTextInterface::textAtOffset,
                                &QAccessibleTextInterface::textAfterOffset}) {
                    int start = -2, end = -2;
                    const QString got = (t->*q)(offset, type, &start, &end);
                    // Also catches outputs left unwritten, as -2 is below 0.
                    QVERIFY(0 <= start && start <= end && end <= n);
                    // The range and the text returned with it must agree, so a tool may use
                    // either.
                    QCOMPARE(got, t->text(start, end));
                }
            }
            int steps = 0;
            // Each pass asks from where the last answer ended, as a tool reading onwards does,
            // until an answer ends at the end of the text.
            for (int at = 0, start = 0, end = 0; end < n; at = end, ++steps) {
                t->textAfterOffset(at, type, &start, &end);
                // An answer that ends where the walk already is would keep it there for good.
                QVERIFY2(end > at || end == n, qPrintable(QString("stuck at %1").arg(at)));
                // A second guard against an endless walk: each step moves on by at least one unit,
                // so n steps are enough.
                QVERIFY(steps <= n);
            }
        }
    }

    // A word longer than the window around the offset is cut at the window's edges, which fall
    // between the pairs of a line of letters beyond U+FFFF, never within one.
    void aWindowEdgeNeverSplitsASurrogatePair_data() {
        QTest::addColumn<QAccessible::TextBoundaryType>("type");
        QTest::addColumn<int>("offset");
        // clang-format off
        QTest::newRow("word, on a pair: the end edge on a low half") << QAccessible::WordBoundary << kPairAt;
        // An odd offset is the second half of a pair. The expected range is the same as for the
        // pair's first half.
        QTest::newRow("word, within a pair: the start edge on a low half") << QAccessible::WordBoundary << kPairAt + 1;
        QTest::newRow("sentence, on a pair") << QAccessible::SentenceBoundary << kPairAt;
        QTest::newRow("sentence, within a pair") << QAccessible::SentenceBoundary << kPairAt + 1;
        // clang-format on
    }
    void aWindowEdgeNeverSplitsASurrogatePair() {
        QFETCH(QAccessible::TextBoundaryType, type);
        QFETCH(int, offset);
        QString text;
        // Each pass appends two units, 12000 in all, so pairs start at even offsets and kPairAt is
        // the start of the one in the middle.
        for (int i = 0; i < 6000; ++i) text += QStringView(u"\U0001D400");  // bold capital A
        ShownView s(text);
        int start = -2, end = -2;
        const QString got = s.text()->textAtOffset(offset, type, &start, &end);
        QCOMPARE(start, kPairAt - kBoundaryWindow);
        // The 2 is the pair at kPairAt itself: the range holds one window of units before it and
        // one after it.
        QCOMPARE(end, kPairAt + kBoundaryWindow + 2);
        QCOMPARE(got, text.mid(start, end - start));
    }

    // Offsets deep in a long document name the places they count to.
    void queriesDeepInALongDocument() {
        QStringList lines;
        for (int i = 0; i < 100000; ++i) lines << QString("line %1.").arg(i);
        ShownView s(lines.join('\n'));
        QAccessibleTextInterface* t = s.text();
        const int lastStart = t->characterCount() - int(lines.last().size());
        // Offset 6 of the line is the second digit. The word starts at 5, after "line ", and runs
        // to the line's end at 11, full stop included.
        QCOMPARE(ask(t, &QAccessibleTextInterface::textAtOffset, lastStart + 6,
                     QAccessible::WordBoundary),
                 QString("%1 %2 '99999.'").arg(lastStart + 5).arg(lastStart + 11));
        // The line before has 11 characters and a break: it starts 12 back and ends 1 back, its
        // break left out.
        QCOMPARE(ask(t, &QAccessibleTextInterface::textBeforeOffset, lastStart,
                     QAccessible::LineBoundary),
                 QString("%1 %2 'line 99998.'").arg(lastStart - 12).arg(lastStart - 1));
        // Three back from the last line's start are "8", "." and the break; four on is the end of
        // "line".
        t->setSelection(0, lastStart - 3, lastStart + 4);
        QCOMPARE(s.view.selectedText(), QString("8.\nline"));
        int start = 0, end = 0;
        t->selection(0, &start, &end);
        QCOMPARE(end, lastStart + 4);
    }

    // Anchor and cursor are offsets set before the action. Steps are separated by semicolons, and
    // the events listed are those of the last one, in the order they arrive.
    void eventsPerAction_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        // clang-format off
        QTest::newRow("typing") << "abc" << 1 << 1 << "type x" << QStringList{"insert 1 'x'", "caret 2"};
        QTest::newRow("typing a break") << "abc" << 3 << 3 << "enter" << QStringList{"insert 3 '\\n'", "caret 4"};
        QTest::newRow("backspace") << "abc" << 2 << 2 << "backspace" << QStringList{"remove 1 'b'", "caret 1"};
        QTest::newRow("backspace over a break") << "ab\ncd" << 3 << 3 << "backspace" << QStringList{"remove 2 '\\n'", "caret 2"};
        // The cursor stays where it is, so no caret event is expected, unlike with backspace.
        QTest::newRow("delete") << "abc" << 1 << 1 << "delete" << QStringList{"remove 1 'b'"};
        // A replacement is one update, not a removal and an insertion. The new text has four
        // characters, so the caret goes from 3 to 1 + 4 = 5, and the selection is reported as
        // ended there.
        QTest::newRow("paste over a selection") << "abcd" << 1 << 3 << "paste XY\nZ"
            << QStringList{"update 1 'bc' 'XY\\nZ'", "caret 5", "select 5 5"};
        QTest::newRow("undo typing") << "abc" << 1 << 1 << "type x;undo" << QStringList{"remove 1 'x'", "caret 1"};
        QTest::newRow("redo typing") << "abc" << 1 << 1 << "type x;undo;redo" << QStringList{"insert 1 'x'", "caret 2"};
        // Pasting two characters over two left the caret at 3, where the undo puts it again, so
        // only the returning selection is reported.
        QTest::newRow("undo a paste over a selection") << "abcd" << 1 << 3 << "paste XY;undo"
            << QStringList{"update 1 'XY' 'bc'", "select 1 3"};
        QTest::newRow("right") << "ab\ncd" << 1 << 1 << "right" << QStringList{"caret 2"};
        // A key that moves nothing must be silent.
        QTest::newRow("right at the end") << "ab" << 2 << 2 << "right" << QStringList{};
        // Column 1 of the second line is offset 4: two letters, the break and one more letter.
        QTest::newRow("down") << "ab\ncd" << 1 << 1 << "down" << QStringList{"caret 4"};
        QTest::newRow("shift+right") << "ab\ncd" << 1 << 1 << "shift+right" << QStringList{"caret 2", "select 1 2"};
        // The cursor goes to the selection's start at 1, not one left of 3. The ended selection is
        // told as an empty range.
        QTest::newRow("left ends a selection") << "ab\ncd" << 1 << 3 << "left" << QStringList{"caret 1", "select 1 1"};
        QTest::newRow("select all") << "ab\ncd" << 1 << 1 << "select all" << QStringList{"caret 5", "select 0 5"};
        // The press moves the caret to 1 and the drag to 4; the release adds no event.
        QTest::newRow("mouse selection") << "alpha beta" << 0 << 0 << "mouse 1 4" << QStringList{"caret 1", "caret 4", "select 1 4"};
        // The caret is told after new text even though it was at 0 before.
        QTest::newRow("text into an empty view") << "" << 0 << 0 << "set xy" << QStringList{"insert 0 'xy'", "caret 0"};
        QTest::newRow("text emptied") << "abc" << 3 << 3 << "set " << QStringList{"remove 0 'abc'", "caret 0"};
        // Here the ended selection is told before the caret, the other way round from a key press.
        // The comparison is by order, so the row fails if they swap.
        QTest::newRow("new text") << "abc" << 1 << 2 << "set xy"
            << QStringList{"update 0 'abc' 'xy'", "select 0 0", "caret 0"};
        // clang-format on
    }
    void eventsPerAction() {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, cursor);
        QFETCH(QString, action);
        ShownView s(text);
        // Equal offsets leave nothing selected and only place the cursor.
        s.text()->setSelection(0, anchor, cursor);
        QStringList steps = action.split(';');
        // Earlier steps only prepare the view; they run before recorded is set.
        const QString last = steps.takeLast();
        for (const QString& step : steps) perform(s, step);
        QStringList recordedEvents;
        recorded = &recordedEvents;
        perform(s, last);
        // Cleared before the local list goes out of scope, since the view can still send events
        // while it is destroyed.
        recorded = nullptr;
        QFETCH(QStringList, events);
        QCOMPARE(recordedEvents, events);
    }

    // However large the text, an event carries 64 KiB of it at most, its start.
    void eventsCarryNoWholeText_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("a large text into a large one") << "set large";
        QTest::newRow("a large text emptied") << "set ";
        QTest::newRow("a large text adopted in place of a large one") << "adopt large";
        QTest::newRow("a large text adopted into an empty view") << "set ;adopt large";
        QTest::newRow("a large text adopted, undone") << "adopt large;undo";
        QTest::newRow("a large paste") << "paste large";
        QTest::newRow("all of a large text deleted") << "select all;backspace";
        QTest::newRow("its deletion undone") << "select all;backspace;undo";
    }
    void eventsCarryNoWholeText() {
        QFETCH(QString, action);
        // Lines of pairs, so that a cut could fall within one.
        const QString old = "old" + QString::fromUtf8("\xF0\x9F\x98\x80\n").repeated(400000);
        // Eleven units a line make about 1.1 million, and the old text has about 1.2 million, both
        // far above what an event may carry.
        const QString large = "new" + QString("x\tnew line\n").repeated(100000);
        ShownView s(old);
        // Replaces the handler that the constructor gave the view.
        sendAccessibleEventsTo(s.view, measure);
        QStringList steps = action.split(';');
        const QString last = steps.takeLast();
        for (const QString& step : steps) perform(s, step);
        longestCarried = 0;
        textEvents = 0;
        // The word "large" is exchanged for the text here, in the last step, so that the table
        // needn't hold it. Steps without it run as written.
        perform(s, last.endsWith(" large") ? last.section(' ', 0, 0) + ' ' + large : last);
        sendAccessibleEventsTo(s.view, nullptr);
        // However large the change, it has to arrive as one event and not in pieces.
        QCOMPARE(textEvents, 1);
        // The count is in UTF-16 units of two bytes, so 32 * 1024 of them are the 64 KiB.
        QVERIFY2(longestCarried <= 32 * 1024, qPrintable(QString::number(longestCarried)));
        // Without this an event that carried no text would pass the limit.
        QVERIFY(longestCarried > 0);
    }

    // The value is the text's start, a pair not cut in two; the text interface reads the rest.
    void theValueIsTheTextsStart() {
        ShownView small("ab\ncd", false);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&small.view);
        // A text shorter than the limit is given whole, breaks included.
        QCOMPARE(iface->text(QAccessible::Value), "ab\ncd");
        // One unit short of the limit, then a pair: its first half would be the last unit to fit
        // and its second half the first left out.
        const QString large = QString("x").repeated(32 * 1024 - 1) +
                              QString::fromUtf8("\xF0\x9F\x98\x80\n").repeated(100000);
        ShownView s(large, false);
        const QString value =
            QAccessible::queryAccessibleInterface(&s.view)->text(QAccessible::Value);
        // The pair is dropped whole, so the value is 32767 units and not 32768.
        QCOMPARE(value, large.left(32 * 1024 - 1));
        QCOMPARE(s.text()->text(0, int(large.size())), large);
    }

    void noEventsWhileNoToolListens() {
        // A precondition: with an assistive tool active on the machine, the rest of the test would
        // mean nothing.
        QVERIFY(!QAccessible::isActive());
        ShownView s("abc", false);
        QStringList events;
        recorded = &events;
        // Typing, selecting, deleting a selection and replacing the text are the actions that send
        // events in the tests above.
        for (const char* step : {"type x", "shift+right", "backspace", "select all", "set y"})
            perform(s, step);
        recorded = nullptr;
        QCOMPARE(events, QStringList{});
    }

    void selectionCalls_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("cursor");
        // The view holds "alpha\nbeta", "lph" selected, the cursor after it.
        // clang-format off
        QTest::newRow("what is selected") << "none" << 1 << 4 << 1 << "lph" << 4;
        // Offsets 3 to 8 take "ha", the break at 5 and "be".
        QTest::newRow("set") << "set 0 3 8" << 3 << 8 << 1 << "ha\nbe" << 8;
        // The second offset becomes the cursor, here 3, while the range is still read back in
        // rising order.
        QTest::newRow("set backwards") << "set 0 8 3" << 3 << 8 << 1 << "ha\nbe" << 3;
        // Offsets outside the text are brought to its ends, 0 and 10, instead of being refused.
        QTest::newRow("set past the ends") << "set 0 -5 99" << 0 << 10 << 1 << "alpha\nbeta" << 10;
        // There is one selection, index 0. A call for another index changes neither it nor the
        // cursor.
        QTest::newRow("set another index") << "set 1 0 2" << 1 << 4 << 1 << "lph" << 4;
        // An empty range counts as no selection and reads back as 0 and 0, but the cursor still
        // moves to 2.
        QTest::newRow("set nothing") << "set 0 2 2" << 0 << 0 << 0 << "" << 2;
        // The view holds one selection at a time, so an added one takes the place of "lph" and the
        // count stays 1.
        QTest::newRow("add") << "add 6 10" << 6 << 10 << 1 << "beta" << 10;
        // Only the selection goes; the cursor keeps its place at 4.
        QTest::newRow("remove") << "remove 0" << 0 << 0 << 0 << "" << 4;
        QTest::newRow("remove another index") << "remove 1" << 1 << 4 << 1 << "lph" << 4;
        // clang-format on
    }
    void selectionCalls() {
        QFETCH(QString, call);
        ShownView s("alpha\nbeta");
        QAccessibleTextInterface* t = s.text();
        // These two calls make the starting selection: the first puts the anchor at 1, the second
        // extends to 4.
        s.view.setCursorPosition(0, 1);
        s.view.setCursorPosition(0, 4, true);
        // The first word names the call and the rest are its arguments. "none" matches no branch,
        // so that row reads the starting state.
        const QStringList w = call.split(' ');
        if (w[0] == "set")
            t->setSelection(w[1].toInt(), w[2].toInt(), w[3].toInt());
        else if (w[0] == "add")
            t->addSelection(w[1].toInt(), w[2].toInt());
        else if (w[0] == "remove")
            t->removeSelection(w[1].toInt());
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, count);
        QFETCH(QString, selected);
        QFETCH(int, cursor);
        int from = -2, to = -2;
        t->selection(0, &from, &to);
        QCOMPARE(from, start);
        QCOMPARE(to, end);
        QCOMPARE(t->selectionCount(), count);
        QCOMPARE(s.view.selectedText(), selected);
        QCOMPARE(t->cursorPosition(), cursor);
        // Reading an index that doesn't exist must write zeros over the values left by the call
        // above.
        t->selection(1, &from, &to);
        QCOMPARE(from, 0);
        QCOMPARE(to, 0);
    }

    void scrollingToTextLeavesTheCursor() {
        QStringList lines;
        // Blanks, whose width the view knows before it paints them.
        for (int i = 0; i < 1000; ++i) lines << QString("line %1").arg(i, 3) + QString(300, u' ');
        ShownView s(lines.join('\n'));
        QAccessibleTextInterface* t = s.text();
        // Numbers are padded to three places, so each line has 308 characters and a break, 309 in
        // all. Equal lengths let a line's start be found by multiplying.
        const int lineLength = int(lines[0].size()) + 1;
        // Column 290 is far right of a view 300 pixels wide, so the view has to scroll sideways as
        // well as down.
        t->scrollToSubstring(500 * lineLength + 290, 500 * lineLength + 295);
        const int first = s.view.firstVisibleLine();
        QVERIFY(first <= 500 && 500 < first + s.view.visibleLineCount());
        QVERIFY(s.view.viewport()->rect().contains(s.view.characterRect({500, 290}).center()));
        // Scrolling for a tool must not move the user's cursor or select anything.
        QCOMPARE(t->cursorPosition(), 0);
        QVERIFY(!s.view.hasSelection());
    }

  private:
    // Does one step of an action as a user would, by keys or mouse where there are such, and
    // otherwise by calling the view. An unknown step marks the test as failed but returns only
    // from here, so the caller goes on.
    static void perform(ShownView& s, const QString& step) {
        // All that follows the first space, later spaces included. It is empty for "set ", which
        // is how a row empties the text.
        const QString arg = step.section(' ', 1);
        if (step.startsWith("type "))
            QTest::keyClicks(&s.view, arg);
        else if (step == "enter")
            QTest::keyClick(&s.view, Qt::Key_Return);
        else if (step == "backspace")
            QTest::keyClick(&s.view, Qt::Key_Backspace);
        else if (step == "delete")
            QTest::keyClick(&s.view, Qt::Key_Delete);
        else if (step.startsWith("paste ")) {
            // Goes through the system clipboard and leaves the text there, replacing what it held.
            QGuiApplication::clipboard()->setText(arg);
            s.view.paste();
        } else if (step == "undo")
            s.view.undo();
        else if (step == "redo")
            s.view.redo();
        else if (step == "right")
            QTest::keyClick(&s.view, Qt::Key_Right);
        else if (step == "left")
            QTest::keyClick(&s.view, Qt::Key_Left);
        else if (step == "down")
            QTest::keyClick(&s.view, Qt::Key_Down);
        else if (step == "shift+right")
            QTest::keyClick(&s.view, Qt::Key_Right, Qt::ShiftModifier);
        else if (step == "select all")
            QTest::keySequence(&s.view, QKeySequence::SelectAll);
        else if (step.startsWith("mouse ")) {
            // Mouse events go to the viewport, whose coordinates pointOf's results are used as.
            QWidget* vp = s.view.viewport();
            const QPoint from = s.pointOf(0, arg.section(' ', 0, 0).toInt());
            const QPoint to = s.pointOf(0, arg.section(' ', 1, 1).toInt());
            QTest::mousePress(vp, Qt::LeftButton, {}, from);
            // Sent between press and release, so that the view sees a drag and extends the
            // selection from the pressed place.
            QTest::mouseMove(vp, to);
            QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        } else if (step.startsWith("set ")) {
            s.view.setPlainText(arg);
        } else if (step.startsWith("adopt ")) {
            // Builds the new lines apart from the view and hands them over whole, unlike
            // setPlainText, which is given the string. finish is called on the moved builder, so
            // the builder isn't to be used after it.
            TextLinesBuilder builder(s.view.textLines());
            builder.append(arg.toStdString());
            s.view.adoptText(std::move(builder).finish());
        } else
            QFAIL(qPrintable("unknown step " + step));
    }
};

// Supplies a main with a QApplication, which widgets need. The moc output is included below it
// because the test class is declared in a source file.
QTEST_MAIN(PlainTextAccessibleTest)
#include "plain_text_accessible_test.moc"

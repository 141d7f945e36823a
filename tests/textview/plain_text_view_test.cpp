// The text view: its line model, what goes in and comes out unchanged, and how it
// answers keys, the mouse, the clipboard, undo, focus, scrolling, input methods and assistive
// tools.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "shown_view.h"
#include "textview/accessibility/plain_text_accessible.h"
#include "textview/buffer/edit_history.h"
#include "textview/buffer/text_lines.h"
#include "textview/colouring/spans.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

// Checks the line model directly and the view through the input a user or the system would give
// it. Most view cases make a ShownView, send keys, mouse or input method events, and compare text,
// cursor, selection and undo state. Adopted texts are built by builtLike, and the change reported
// to assistive tools is caught by tell in the shared string told, which a case must clear before
// it looks. The two small scanners serve as highlighters; their result is read back from painted
// lines, so a repaint has to come first.
Q_DECLARE_METATYPE(TextPos)

namespace {

// A scanner for the test: a line that starts with '[' is one section span.
std::vector<Span> bracketLines(QStringView line) {
    if (!line.startsWith(u'['))
        return {};
    return {{0, int(line.size()), SpanKind::Section}};
}

// Another: what comes before the first '=' is a key.
std::vector<Span> keyBeforeEquals(QStringView line) {
    const int at = int(line.indexOf(u'='));
    // Covers both a line without '=', where indexOf gives -1, and one that starts with it, where
    // the key would be empty.
    if (at <= 0)
        return {};
    return {{0, at, SpanKind::Key}};
}

// The last line has no break after it, so the text has exactly as many lines as asked for, from a
// count of 1 up.
QString numbered(int count) {
    QStringList l;
    for (int i = 0; i < count; ++i) l << QString("line %1").arg(i);
    return l.join('\n');
}

// A shown, focused view holding text, its cursor at the start.
struct ShownView {
    PlainTextView view;
    // The default size is small, so texts of a hundred lines or more do not fit and have to
    // scroll.
    explicit ShownView(const QString& text, QSize size = {300, 200}) {
        velmora::textview::test::showWithText(view, text, size);
    }
    QPoint pointOf(int line, int column) {
        // A little inside the character's cell, so that a click there finds this column and not
        // the one before it.
        return view.characterRect({line, column}).topLeft() + QPoint(1, 2);
    }
};

// What the last change of text told assistive tools: "at 'removed' 'inserted'".
QString told;

// Brings the three kinds of text event to one form, with '' for the side that is missing. Each
// text event overwrites the one before; other events, such as cursor moves, leave the string
// alone.
void tell(QAccessibleEvent* e) {
    const auto quoted = [](QString s) {
        // A break is written as a backslash and an n, which is why the expected strings escape it
        // twice.
        return u'\'' + s.replace(u'\n', QStringLiteral("\\n")) + u'\'';
    };
    switch (e->type()) {
        case QAccessible::TextInserted: {
            auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
            told = QString("%1 '' %2").arg(t->changePosition()).arg(quoted(t->textInserted()));
            break;
        }
        case QAccessible::TextRemoved: {
            auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
            told = QString("%1 %2 ''").arg(t->changePosition()).arg(quoted(t->textRemoved()));
            break;
        }
        case QAccessible::TextUpdated: {
            auto* t = static_cast<QAccessibleTextUpdateEvent*>(e);
            // Both texts go into one arg() call, which fills them in together, so a percent sign
            // with a digit in the removed text is not taken for a place to fill.
            told = QString("%1 %2 %3")
                       .arg(t->changePosition())
                       .arg(quoted(t->textRemoved()), quoted(t->textInserted()));
            break;
        }
        default:
            break;
    }
}

// The builder starts from the lines the text is to be compared with and is fed UTF-8. finish() is
// called on an rvalue, so the builder is used up.
TextLines builtLike(const TextLines& like, const QString& text) {
    TextLinesBuilder builder(like);
    builder.append(text.toStdString());
    return std::move(builder).finish();
}

}  // namespace

class PlainTextViewTest : public QObject {
    Q_OBJECT

  private slots:
    void modelEditsTouchOnlyTheirLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextPos>("at");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<TextPos>("end");
        QTest::newRow("inside a line") << "abc" << TextPos{0, 1} << "XY"
                                       << "aXYbc" << TextPos{0, 3};
        QTest::newRow("a break") << "abc" << TextPos{0, 1} << "\n"
                                 << "a\nbc" << TextPos{1, 0};
        QTest::newRow("lines in the middle") << "ab\ncd" << TextPos{1, 1} << "1\n2\n3"
                                             << "ab\nc1\n2\n3d" << TextPos{3, 1};
        QTest::newRow("at the end") << "ab" << TextPos{0, 2} << "\n"
                                    << "ab\n"
                                    << TextPos{1, 0};
        // {5, 9} is brought back to {0, 2}, the end of the text, so the "!" ends at column 3.
        QTest::newRow("past the end clamps") << "ab" << TextPos{5, 9} << "!"
                                             << "ab!" << TextPos{0, 3};
    }
    void modelEditsTouchOnlyTheirLines() {
        QFETCH(QString, text);
        QFETCH(TextPos, at);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QFETCH(TextPos, end);
        TextLines lines;
        lines.setText(text);
        // Taken before the insertion, since the text's end moves with it: in the last row {5, 9}
        // clamps to column 2 now but to column 3 afterwards.
        const TextPos start = lines.clamp(at);
        TextPos got = lines.insert(at, inserted);
        QCOMPARE(lines.toPlainText(), after);
        QCOMPARE(got, end);
        // endOf works from the start and the inserted text alone, so it must agree with what the
        // model returned.
        QCOMPARE(endOf(start, inserted), end);
        // Removing what was inserted gives the text back.
        QCOMPARE(lines.text(start, got), inserted);
        lines.remove(start, got);
        QCOMPARE(lines.toPlainText(), text);
    }

    void modelKnowsTheWidestLineAfterEdits() {
        TextLines lines;
        lines.setText("ab\n\tx\n" + QString(5000, 'w'));
        QCOMPARE(lines.widestColumns(), 5000);
        // Tab stops are 8 columns apart: the tab fills columns 0 to 7 and the x makes 9. In
        // "abc\td" the tab fills only columns 3 to 7, which gives 9 again.
        QCOMPARE(columnsOf(u"\tx"), 9);
        QCOMPARE(columnsOf(u"abc\td"), 9);
        // The widest line shrinks from 5000 to 10 characters, so the old maximum no longer holds.
        // The 10 still beats the 9 columns of the tabbed line.
        lines.remove({2, 10}, {2, 5000});
        QCOMPARE(lines.widestColumns(), 10);
        // Removes everything; the one empty line that is left has width 0.
        lines.remove({0, 0}, {2, 10});
        QCOMPARE(lines.widestColumns(), 0);
        lines.insert({0, 0}, QString("x\n") + QString(30, 'y'));
        QCOMPARE(lines.widestColumns(), 30);
    }

    void modelCountsOffsetsLikeTheJoinedText() {
        TextLines lines;
        lines.setText(u"ab\n\ncde");
        QCOMPARE(lines.characterCount(), 7);
        // Each break counts as one character: 3 for "ab" and its break, 1 for the empty line, then
        // 1 into "cde".
        QCOMPARE(lines.offsetOf({2, 1}), 5);
        QCOMPARE(lines.positionAt(5), (TextPos{2, 1}));
        // Offset 3 is the empty line's only position; its own break stands there.
        QCOMPARE(lines.positionAt(3), (TextPos{1, 0}));
        // An offset past the end gives the end of the text.
        QCOMPARE(lines.positionAt(99), (TextPos{2, 3}));
    }

    void textRoundTrips_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("lines");
        auto row = [](const char* name, QString in, QString out, int lines) {
            QTest::newRow(name) << in << out << lines;
        };
        // An empty text still has one line, so a cursor has a place to stand.
        row("empty", "", "", 1);
        row("one line", "abc", "abc", 1);
        row("trailing LF", "a\n", "a\n", 2);
        row("CR LF", "a\r\nb\r\n", "a\nb\n", 3);
        row("lone CR", "a\rb", "a\nb", 2);
        // CR LF has to be read as one break and not two. With the lone CRs that makes three
        // breaks, hence four lines.
        row("CR LF and a lone CR", "a\r\nb\rc\r", "a\nb\nc\n", 4);
        // Only CR and LF end a line. The Unicode separators are ordinary characters here and must
        // come back unchanged.
        row("paragraph separator stays in its line", QString("a") + QChar(0x2029) + "b",
            QString("a") + QChar(0x2029) + "b", 1);
        row("no-break space", QString("a") + QChar(0xA0) + "b", QString("a") + QChar(0xA0) + "b",
            1);
        row("line separator stays in its line", QString("a") + QChar(0x2028) + "b",
            QString("a") + QChar(0x2028) + "b", 1);
        row("tab", "\tk=v\t", "\tk=v\t", 1);
        // Four bytes in UTF-8 but two units in a QString, so it tries the conversion in both
        // directions.
        row("surrogate pair", QString::fromUtf8("a\xF0\x9F\x98\x80z"),
            QString::fromUtf8("a\xF0\x9F\x98\x80z"), 1);
        row("very long line", QString(300000, 'x') + "\ny", QString(300000, 'x') + "\ny", 2);
        row("empty lines", "\n\n", "\n\n", 3);
    }
    void textRoundTrips() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(int, lines);
        // Never shown: setting and reading text must not depend on a layout or a paint.
        PlainTextView view;
        view.setPlainText(in);
        QCOMPARE(view.toPlainText(), out);
        QCOMPARE(view.lineCount(), lines);
        // The UTF-8 form carries the same LF breaks as the plain text, not the breaks that were
        // put in.
        QCOMPARE(QString::fromStdString(view.toUtf8()), out);
        // From UTF-8 the same.
        view.setText(in.toStdString());
        QCOMPARE(view.toPlainText(), out);
        QCOMPARE(view.lineCount(), lines);
        QCOMPARE(view.toUtf8(), out.toStdString());
    }

    void settingTextClearsHistoryAndGoesToTheTop() {
        ShownView s(numbered(1000));
        QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&s.view, "x");
        QVERIFY(s.view.isUndoAvailable());
        // Makes sure the view has really scrolled, or the zero expected at the end would prove
        // nothing.
        QVERIFY(s.view.verticalScrollBar()->value() > 0);
        // Made after the typing, so it counts only the signal of the new text.
        QSignalSpy changed(&s.view, &PlainTextView::textChanged);
        s.view.setText("a\nb");
        QCOMPARE(changed.count(), 1);
        QVERIFY(!s.view.isUndoAvailable());
        QCOMPARE(s.view.cursorLine(), 0);
        QCOMPARE(s.view.cursorColumn(), 0);
        QCOMPARE(s.view.verticalScrollBar()->value(), 0);
    }

    // Adopting a text is one step that holds what differs, found from both ends; into an empty
    // view, or where nothing differs, no step.
    void anAdoptedTextIsOneStepOfWhatDiffers_data() {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("difference");  // as told: "at 'removed' 'inserted'"
        QTest::newRow("the same text") << "a\nb\nc"
                                       << "a\nb\nc"
                                       << "";
        QTest::newRow("a change at the start") << "abc\ndef"
                                               << "xbc\ndef"
                                               << "0 'a' 'x'";
        // Offsets count across lines: 3 characters, 1 break and the "d" come before the "e", which
        // makes 5.
        QTest::newRow("in the middle") << "abc\ndef\nghi"
                                       << "abc\ndXf\nghi"
                                       << "5 'e' 'X'";
        QTest::newRow("at the end") << "abc\ndef"
                                    << "abc\ndefg"
                                    << "7 '' 'g'";
        // "a\n" matches from the front and "c" from the back, so the new line is reported with the
        // break after it, not the one before.
        QTest::newRow("a line added") << "a\nc"
                                      << "a\nb\nc"
                                      << "2 '' 'b\\n'";
        QTest::newRow("a line removed") << "a\nb\nc"
                                        << "a\nc"
                                        << "2 'b\\n' ''";
        // The front match takes both characters of the shorter text. The back match must not count
        // them again, so two are left over at offset 2.
        QTest::newRow("repeated characters") << "aaaa"
                                             << "aa"
                                             << "2 'aa' ''";
        QTest::newRow("everything different") << "abc\ndef"
                                              << "xyz"
                                              << "0 'abc\\ndef' 'xyz'";
        QTest::newRow("emptied") << "abc"
                                 << ""
                                 << "0 'abc' ''";
        // The change is still told to assistive tools, though it makes no undo step.
        QTest::newRow("into an empty view") << ""
                                            << "abc\n"
                                            << "0 '' 'abc\\n'";
        // The two characters share their first UTF-16 unit. A plain comparison would begin the
        // difference at offset 2, inside the pair; it has to be widened to the whole character at
        // offset 1.
        QTest::newRow("a pair's second half differs")
            << QStringView(u"a\U0001F600b").toString() << QStringView(u"a\U0001F601b").toString()
            << QStringView(u"1 '\U0001F600' '\U0001F601'").toString();
        // The old text fits into Latin-1 and the new letter U+0113 does not, while the text around
        // it must still match.
        QTest::newRow("beyond Latin-1 into a Latin-1 text")
            << QString::fromLatin1("caf\xe9 au lait")
            << QStringView(u"caf\u0113 au lait").toString()
            << QStringView(u"3 '\u00e9' '\u0113'").toString();
        const QString many = numbered(100000);
        QString changed = many;
        changed.replace(QString("line 50000\n"), QString("line 50000 changed\n"));
        QTest::newRow("many blocks, one line changed") << many << changed << "538900 '' ' changed'";
        // 100000 lines come to 1088890 characters with a break each. The last has none, so the
        // text ends at 1088889.
        QTest::newRow("many blocks, a line added at the end") << many << many + "\nmore"
                                                              << "1088889 '' '\\nmore'";
    }
    void anAdoptedTextIsOneStepOfWhatDiffers() {
        QFETCH(QString, old);
        QFETCH(QString, next);
        QFETCH(QString, difference);
        ShownView s(old);
        sendAccessibleEventsTo(s.view, tell);
        // Showing the view may already have reported something, and rows without a difference
        // expect the string to stay empty.
        told.clear();
        s.view.adoptText(builtLike(s.view.textLines(), next));
        // Taken off again so that the undo and redo below no longer reach tell.
        sendAccessibleEventsTo(s.view, nullptr);
        QCOMPARE(s.view.toPlainText(), next);
        QCOMPARE(told, difference);
        QCOMPARE(s.view.cursorLine(), 0);
        QCOMPARE(s.view.cursorColumn(), 0);
        // Emptying a text is a step, while filling an empty view or adopting an equal text is not.
        const bool step = !old.isEmpty() && old != next;
        QCOMPARE(s.view.isUndoAvailable(), step);
        if (!step)
            return;
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), old);
        QVERIFY(!s.view.isUndoAvailable());
        s.view.redo();
        QCOMPARE(s.view.toPlainText(), next);
        // The UTF-8 form is compared as well, so both ways of reading the text must agree after
        // stepping back and forth.
        QCOMPARE(s.view.toUtf8(), next.toStdString());
        s.view.undo();
        QCOMPARE(s.view.toUtf8(), old.toStdString());
    }

    // Earlier steps stay: the adopted text is undone first, then what was typed before it.
    void anAdoptedTextFollowsEarlierSteps() {
        ShownView s("abc");
        QTest::keyClicks(&s.view, "x");
        // The typed "x" is part of the adopted text too, so only "\nnew" differs and the typing
        // keeps its own step.
        s.view.adoptText(builtLike(s.view.textLines(), "xabc\nnew"));
        QCOMPARE(s.view.toPlainText(), "xabc\nnew");
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), "xabc");
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), "abc");
        s.view.redo();
        s.view.redo();
        QCOMPARE(s.view.toPlainText(), "xabc\nnew");
    }

    void controlCharactersArePaintedAsStandIns() {
        const QString text =
            QString("a") + QChar(0x2028) + "b" + QChar(0x07) + "\tc" + QChar(0x2029) + "d";
        ShownView s(text);
        // repaint() paints at once, and a layout can be asked for only once its line has been
        // painted.
        s.view.viewport()->repaint();
        const QTextLayout* layout = s.view.paintedLayout(0);
        QVERIFY(layout);
        // A line separator left in the layout's text would make Qt break the line there.
        QCOMPARE(layout->lineCount(), 1);
        QCOMPARE(layout->text().size(), text.size());
        QVERIFY(!layout->text().contains(QChar(0x2028)));
        QVERIFY(!layout->text().contains(QChar(0x2029)));
        QVERIFY(!layout->text().contains(QChar(0x07)));
        // Tabs are the exception: the layout needs them to reach the tab stops.
        QVERIFY(layout->text().contains('\t'));
        QCOMPARE(s.view.toPlainText(), text);
    }

    void keysMoveTheCursor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextPos>("from");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<TextPos>("to");
        auto row = [](const char* name, QString text, TextPos from, QKeySequence key, TextPos to) {
            QTest::newRow(name) << text << from << key << to;
        };
        const QString two = "one two\nthree";
        row("right", two, {0, 0}, Qt::Key_Right, {0, 1});
        row("right over the line end", two, {0, 7}, Qt::Key_Right, {1, 0});
        row("left over the line start", two, {1, 0}, Qt::Key_Left, {0, 7});
        row("left at the start stays", two, {0, 0}, Qt::Key_Left, {0, 0});
        // Columns count UTF-16 units, so one step over the pair goes from 0 to 2; column 1 would
        // lie inside a character.
        row("right over a surrogate pair", QString::fromUtf8("\xF0\x9F\x98\x80z"), {0, 0},
            Qt::Key_Right, {0, 2});
        // The letter and its accent are one character to the user, so the cursor must not stop
        // between them.
        row("right over a combining mark", QString("e") + QChar(0x301) + "x", {0, 0}, Qt::Key_Right,
            {0, 2});
        // Stops at the start of the next word, past the space, not at the end of "one".
        row("word right", two, {0, 0}, Qt::CTRL | Qt::Key_Right, {0, 4});
        row("word left", two, {0, 7}, Qt::CTRL | Qt::Key_Left, {0, 4});
        row("home", two, {1, 3}, Qt::Key_Home, {1, 0});
        row("end", two, {0, 2}, Qt::Key_End, {0, 7});
        row("document start", two, {1, 3}, Qt::CTRL | Qt::Key_Home, {0, 0});
        row("document end", two, {0, 1}, Qt::CTRL | Qt::Key_End, {1, 5});
        row("down keeps the column", "abcdef\nabcdef", {0, 4}, Qt::Key_Down, {1, 4});
        row("down to a short line", "abcdef\nab", {0, 4}, Qt::Key_Down, {1, 2});
        // With no line above, the cursor goes to the start of the text; Down on the last line goes
        // to its end in the same way.
        row("up on the first line", two, {0, 3}, Qt::Key_Up, {0, 0});
        row("down on the last line", two, {1, 1}, Qt::Key_Down, {1, 5});
        row("page down", numbered(100), {0, 0}, Qt::Key_PageDown, {0, 0});  // line set below
    }
    void keysMoveTheCursor() {
        QFETCH(QString, text);
        QFETCH(TextPos, from);
        QFETCH(QKeySequence, key);
        QFETCH(TextPos, to);
        ShownView s(text);
        s.view.setCursorPosition(from.line, from.column);
        QTest::keySequence(&s.view, key);
        if (QByteArray(QTest::currentDataTag()) == "page down")
            to = {s.view.visibleLineCount(), 0};
        QCOMPARE((TextPos{s.view.cursorLine(), s.view.cursorColumn()}), to);
        // A move without Shift must not leave a selection behind.
        QVERIFY(!s.view.hasSelection());
    }

    void upAndDownKeepTheColumnPastShortLines() {
        ShownView s("abcdef\nab\nabcdef");
        s.view.setCursorPosition(0, 5);
        QTest::keyClick(&s.view, Qt::Key_Down);
        // "ab" has no column 5, so the cursor stands at its end for now.
        QCOMPARE(s.view.cursorColumn(), 2);
        QTest::keyClick(&s.view, Qt::Key_Down);
        // The wanted column is kept apart from the actual one. Taken from the cursor on the short
        // line, it would be 2 here.
        QCOMPARE(s.view.cursorColumn(), 5);
    }

    void shiftSelectsAndTypingReplacesTheSelection() {
        ShownView s("hello world");
        QTest::keyClick(&s.view, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(s.view.selectedText(), QString("hello "));
        // The first character replaces the selected "hello " and the others follow it as ordinary
        // typing.
        QTest::keyClicks(&s.view, "bye ");
        QCOMPARE(s.view.toPlainText(), QString("bye world"));
        QTest::keySequence(&s.view, QKeySequence::SelectAll);
        QCOMPARE(s.view.selectedText(), QString("bye world"));
        QTest::keyClick(&s.view, Qt::Key_Left);  // collapses to the selection's start
        QCOMPARE(s.view.cursorColumn(), 0);
        QVERIFY(!s.view.hasSelection());
    }

    void editingKeys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextPos>("from");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("after");
        auto row = [](const char* name, QString text, TextPos from, QKeySequence key,
                      QString after) { QTest::newRow(name) << text << from << key << after; };
        row("enter splits the line", "abcd", {0, 2}, Qt::Key_Return, "ab\ncd");
        row("backspace", "abcd", {0, 2}, Qt::Key_Backspace, "acd");
        // At column 0 the break before the line is what gets removed.
        row("backspace joins lines", "ab\ncd", {1, 0}, Qt::Key_Backspace, "abcd");
        // There is nothing before the cursor, so the text stays as it is and nothing wraps around.
        row("backspace at the start", "ab", {0, 0}, Qt::Key_Backspace, "ab");
        // Both units of the pair go at once; removing only one would leave half a character.
        row("backspace takes a surrogate pair", QString::fromUtf8("a\xF0\x9F\x98\x80"), {0, 3},
            Qt::Key_Backspace, "a");
        row("delete", "abcd", {0, 1}, Qt::Key_Delete, "acd");
        row("delete joins lines", "ab\ncd", {0, 2}, Qt::Key_Delete, "abcd");
        row("delete at the end", "ab", {0, 2}, Qt::Key_Delete, "ab");
        // From the end only "two" goes and the space before it stays, while Ctrl+Delete below
        // takes "one" together with its space.
        row("ctrl+backspace removes a word", "one two", {0, 7}, Qt::CTRL | Qt::Key_Backspace,
            "one ");
        row("ctrl+delete removes a word", "one two", {0, 0}, Qt::CTRL | Qt::Key_Delete, "two");
    }
    void editingKeys() {
        QFETCH(QString, text);
        QFETCH(TextPos, from);
        QFETCH(QKeySequence, key);
        QFETCH(QString, after);
        ShownView s(text);
        s.view.setCursorPosition(from.line, from.column);
        QTest::keySequence(&s.view, key);
        QCOMPARE(s.view.toPlainText(), after);
    }

    void unhandledKeysGoToTheWindow() {
        PlainTextView view;
        for (Qt::Key k : {Qt::Key_Escape, Qt::Key_F5}) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &press);
            // Qt creates events as accepted, so this holds only if the view expressly ignored the
            // key. Ignoring it is what lets a window's shortcuts see it.
            QVERIFY(!press.isAccepted());
        }
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(&view, &typed);
        QVERIFY(typed.isAccepted());
        QCOMPARE(view.toPlainText(), QString("a"));
    }

    void tabMovesTheFocusBetweenViews() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Made without a parent: adding them to the layout hands them to the window, which deletes
        // them.
        auto* first = new PlainTextView;
        auto* second = new PlainTextView;
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        // The application's focus widget is set only in an active window, so being shown is not
        // enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), first);
        // Tab has to move the focus only and must not be typed into either view.
        QVERIFY(first->toPlainText().isEmpty());
        QVERIFY(second->toPlainText().isEmpty());
    }

    void typingAndBackspacesUndoAsOneStep() {
        ShownView s("x");
        QTest::keyClick(&s.view, Qt::Key_End);
        QSignalSpy changed(&s.view, &PlainTextView::textChanged);
        QTest::keyClicks(&s.view, "abc");
        // Each character gives its own signal, even though the three become one undo step.
        QCOMPARE(changed.count(), 3);
        QTest::keyClick(&s.view, Qt::Key_Return);
        QTest::keyClicks(&s.view, "de");
        QCOMPARE(s.view.toPlainText(), QString("xabc\nde"));
        s.view.undo();
        // Enter is a step of its own: the "de" after it goes first, then the break, then "abc".
        QCOMPARE(s.view.toPlainText(), QString("xabc\n"));
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), QString("xabc"));
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), QString("x"));
        QCOMPARE(s.view.cursorColumn(), 1);
        QVERIFY(!s.view.isUndoAvailable());
        // Three letters, one break and two letters make 6 signals, and each of the three undos
        // adds one.
        QCOMPARE(changed.count(), 6 + 3);
        s.view.redo();
        QCOMPARE(s.view.toPlainText(), QString("xabc"));
        // Redo puts the cursor after the text it brought back, not where it stood before.
        QCOMPARE(s.view.cursorColumn(), 4);

        s.view.setPlainText("abcdef");
        s.view.setCursorPosition(0, 6);
        // Backspaces in a row join like typing does, so the single undo below returns all three
        // letters.
        for (int i = 0; i < 3; ++i) QTest::keyClick(&s.view, Qt::Key_Backspace);
        QCOMPARE(s.view.toPlainText(), QString("abc"));
        QTest::keySequence(&s.view, QKeySequence::Undo);
        QCOMPARE(s.view.toPlainText(), QString("abcdef"));
        QVERIFY(!s.view.isUndoAvailable());
        QTest::keySequence(&s.view, QKeySequence::Redo);
        QCOMPARE(s.view.toPlainText(), QString("abc"));
    }

    void aMoveBetweenTypingMakesTwoSteps() {
        ShownView s("");
        QTest::keyClicks(&s.view, "ab");
        // Moving the cursor closes the step, so the "c" does not join the "ab" although no other
        // edit came between them.
        QTest::keyClick(&s.view, Qt::Key_Left);
        QTest::keyClicks(&s.view, "c");
        QCOMPARE(s.view.toPlainText(), QString("acb"));
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), QString("ab"));
    }

    // Ranges on one line, a range whose text adds a line before later ranges, and an insertion,
    // each given where it stands before any of them: one step, undone and redone whole, apart
    // from the typing around it.
    void rangesAreReplacedAsOneStep() {
        const QString before = "a=1 b=22\nkeep\nc=333\nd=\n";
        const QString after = "a=10 b=2\nkeep\nc=x\ny\nd=new\n";
        ShownView s(before);
        QTest::keyClick(&s.view, Qt::Key_Down);
        // Typed before the replacement so that the history holds an earlier step, which must stay
        // separate.
        QTest::keyClicks(&s.view, "!");
        s.view.setCursorPosition(1, 1);
        s.view.setCursorPosition(1, 3, true);
        QSignalSpy changed(&s.view, &PlainTextView::textChanged);
        s.view.replaceRanges({{{0, 2}, {0, 3}, "10"},
                              {{0, 6}, {0, 8}, "2"},
                              {{1, 0}, {1, 0}, ""},
                              {{2, 2}, {2, 5}, "x\ny"},
                              {{3, 2}, {3, 2}, "new"}});
        // The first line has 8 characters both before and after the replacement, so with its break
        // the "!" stands at offset 9 in either text.
        const QString typed = QString(before).insert(9, '!');
        QCOMPARE(s.view.toPlainText(), QString(after).insert(9, '!'));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.view.cursorLine(), 0);
        // The cursor goes to the end of the first replacement: "10" starts at column 2 and ends at
        // 4.
        QCOMPARE(s.view.cursorColumn(), 4);
        // Typed right where the cursor was left, so it would join the replacement if that step
        // stayed open.
        QTest::keyClicks(&s.view, "z");
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), QString(after).insert(9, '!'));
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), typed);
        // Undo also restores the selection made before the replacement, two characters of "!keep"
        // from column 1.
        QCOMPARE(s.view.selectedText(), QString("ke"));
        s.view.redo();
        QCOMPARE(s.view.toPlainText(), QString(after).insert(9, '!'));
        // The typed "z" was undone as well and still waits to be redone.
        QVERIFY(s.view.isRedoAvailable());
        s.view.undo();
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), before);
        QVERIFY(!s.view.isUndoAvailable());
    }

    void undoRestoresTheSelection() {
        ShownView s("one two");
        s.view.setCursorPosition(0, 4);
        s.view.setCursorPosition(0, 7, true);
        QTest::keyClick(&s.view, Qt::Key_Delete);
        QCOMPARE(s.view.toPlainText(), QString("one "));
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), QString("one two"));
        QCOMPARE(s.view.selectedText(), QString("two"));
        // Not only the range returns but also its direction: the cursor is at the far end again,
        // as before the deletion.
        QCOMPARE(s.view.cursorColumn(), 7);
    }

    void clipboardCutCopyPaste() {
        ShownView s("alpha beta");
        QClipboard* clipboard = QGuiApplication::clipboard();
        s.view.setCursorPosition(0, 6);
        s.view.setCursorPosition(0, 10, true);
        QTest::keySequence(&s.view, QKeySequence::Copy);
        QCOMPARE(clipboard->text(), QString("beta"));
        // Works on the same selection, so copying must have left it in place.
        QTest::keySequence(&s.view, QKeySequence::Cut);
        QCOMPARE(s.view.toPlainText(), QString("alpha "));
        // This is the system clipboard, and the test overwrites what it held. Pasted text has its
        // breaks made LF like any other text.
        clipboard->setText("1\r\n2\r3");
        QTest::keySequence(&s.view, QKeySequence::Paste);
        QCOMPARE(s.view.toPlainText(), QString("alpha 1\n2\n3"));
        // Two breaks were pasted, so the cursor is two lines further down, after the "3".
        QCOMPARE((TextPos{s.view.cursorLine(), s.view.cursorColumn()}), (TextPos{2, 1}));
        s.view.undo();
        QCOMPARE(s.view.toPlainText(), QString("alpha "));
    }

    void mouseClicksDragsAndDoubleClicks() {
        ShownView s("alpha beta\ngamma delta\nepsilon");
        QWidget* vp = s.view.viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, s.pointOf(1, 3));
        QCOMPARE((TextPos{s.view.cursorLine(), s.view.cursorColumn()}), (TextPos{1, 3}));
        // Shift keeps the anchor of the click before at {1, 3}, so the selection runs from there
        // over the break to {2, 2}.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, s.pointOf(2, 2));
        QCOMPARE(s.view.selectedText(), QString("ma delta\nep"));

        // The press lies outside the selection just made, so it starts a new selection and not a
        // drag of the old one.
        QTest::mousePress(vp, Qt::LeftButton, {}, s.pointOf(0, 1));
        QTest::mouseMove(vp, s.pointOf(0, 4));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, s.pointOf(0, 4));
        QCOMPARE(s.view.selectedText(), QString("lph"));

        QTest::mouseDClick(vp, Qt::LeftButton, {}, s.pointOf(1, 8));
        QCOMPARE(s.view.selectedText(), QString("delta"));
        QCOMPARE(vp->cursor().shape(), Qt::IBeamCursor);
    }

    void draggingPastTheBottomScrolls() {
        ShownView s(numbered(1000));
        QWidget* vp = s.view.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, s.pointOf(0, 0));
        // Built by hand to lie 40 pixels below the viewport with the left button among those held,
        // which tells the view that the drag goes on.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, vp->height() + 40),
                         vp->mapToGlobal(QPointF(10, vp->height() + 40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        // There is only one move event, so the scrolling has to go on by itself while this waits.
        QTRY_VERIFY(s.view.verticalScrollBar()->value() > 5);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(10, vp->height() - 5));
        QVERIFY(s.view.cursorLine() > 5);
        // The anchor stays at the start of the text although its line has scrolled away.
        QVERIFY(s.view.selectedText().startsWith("line 0\nline 1\n"));
    }

    void contextMenuOffersWhatApplies() {
        ShownView s("text");
        // What an earlier case left on the clipboard would enable Paste.
        QGuiApplication::clipboard()->clear();
        // Makes a new menu for each question, since its entries follow the state at that moment.
        // The shortcut after the tab and the mnemonic marks are cut off, so only plain names are
        // compared.
        auto enabled = [&] {
            std::unique_ptr<QMenu> menu = s.view.createContextMenu();
            QStringList on;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isEnabled())
                    on << a->text().section('\t', 0, 0).remove('&');
            return on;
        };
        QCOMPARE(enabled(), QStringList({"Select All"}));
        s.view.selectAll();
        QCOMPARE(enabled(), QStringList({"Cut", "Copy", "Delete", "Select All"}));
        s.view.copy();
        s.view.deleteSelection();
        // The copy filled the clipboard and the deletion can be undone. The text is empty now, so
        // Select All has nothing to offer.
        QCOMPARE(enabled(), QStringList({"Undo", "Paste"}));
    }

    void theEndOfALongTextIsReachedAndPainted() {
        ShownView s(numbered(200000));
        QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
        QScrollBar* v = s.view.verticalScrollBar();
        QCOMPARE(v->value(), v->maximum());
        // The scroll bar counts whole lines, and its largest value is the first visible line when
        // the last one stands at the bottom.
        QCOMPARE(v->maximum(), 200000 - s.view.visibleLineCount());
        QCOMPARE(v->pageStep(), s.view.visibleLineCount());
        s.view.viewport()->repaint();
        QVERIFY(s.view.paintedLayout(199999));
        // Layouts are kept only for lines near what is painted; one for each of 200000 lines would
        // cost far too much.
        QVERIFY(!s.view.paintedLayout(0));
        QCOMPARE(s.view.cursorLine(), 199999);
    }

    void theCursorStaysInViewSideways() {
        ShownView s("short\n" + QString(500, 'w'));
        QScrollBar* h = s.view.horizontalScrollBar();
        // The range follows the widest line of the text, not the short one the cursor is on.
        QVERIFY(h->maximum() > 0);
        QTest::keyClick(&s.view, Qt::Key_Down);
        QTest::keyClick(&s.view, Qt::Key_End);
        QVERIFY(h->value() > 0);
        QVERIFY(s.view.viewport()->rect().contains(s.view.cursorRect().topLeft()));
        QTest::keyClick(&s.view, Qt::Key_Home);
        // Going back to column 0 has to scroll all the way, not just far enough to show the
        // cursor.
        QCOMPARE(h->value(), 0);
    }

    void onlyPaintedLinesAreColoured() {
        ShownView s("[A]\nk=1\n" + numbered(5000));
        s.view.setHighlighter(bracketLines);
        s.view.viewport()->repaint();
        QCOMPARE(s.view.paintedFormats(0).size(), 1);
        QVERIFY(s.view.paintedFormats(4000).isEmpty());
        s.view.setHighlighter(nullptr);
        // The colours go only when the line is painted again without a highlighter.
        s.view.viewport()->repaint();
        QVERIFY(s.view.paintedFormats(0).isEmpty());
    }

    // A long line is coloured as a whole: a key that runs past a piece's edge is coloured from
    // the line's start, and on from the very edge of the next piece.
    void aLongLineIsColouredAsAWhole() {
        // The key covers columns 0 to 1499, longer than the 1024 characters of one layout piece.
        ShownView s(QString(1500, u'k') + '=' + QString(3000, u'v'));
        s.view.setHighlighter(keyBeforeEquals);
        // Scrolls sideways until the edge between the first two pieces is in view, so that both
        // are painted.
        s.view.setCursorPosition(0, 1024);
        s.view.viewport()->repaint();
        QStringList ranges;
        for (const QTextLayout::FormatRange& r : s.view.paintedFormats(0))
            ranges << QString("%1+%2").arg(r.start).arg(r.length);
        // Two adjoining ranges make up the key: 1024 + 476 = 1500. Scanned by itself, the second
        // piece would also give 476, but a first piece without its '=' would give none.
        QCOMPARE(ranges, QStringList({"0+1024", "1024+476"}));
    }

    void inputMethodsCommitAndCompose() {
        ShownView s("ab");
        s.view.setCursorPosition(0, 1);
        QVERIFY(s.view.testAttribute(Qt::WA_InputMethodEnabled));
        QInputMethodEvent compose("ka", {});
        QCoreApplication::sendEvent(&s.view, &compose);
        // Text still being composed is only displayed and must not enter the text or its history.
        QCOMPARE(s.view.toPlainText(), QString("ab"));
        // Paints once with the composed text in place, so that this path runs too.
        s.view.viewport()->repaint();
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("\xE3\x81\x8B"));
        QCoreApplication::sendEvent(&s.view, &commit);
        QCOMPARE(s.view.toPlainText(), QString::fromUtf8("a\xE3\x81\x8B"
                                                         "b"));
        // The committed character is three bytes in UTF-8 but one unit in the text, so the cursor
        // goes from 1 to 2.
        QCOMPARE(s.view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
        // The surrounding text is the cursor's line alone, so the position above is a column in
        // that line.
        QCOMPARE(s.view.inputMethodQuery(Qt::ImSurroundingText).toString(), s.view.line(0));
        QVERIFY(s.view.inputMethodQuery(Qt::ImEnabled).toBool());
        QVERIFY(s.view.inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
    }

    void assistiveToolsReadTheText() {
        ShownView s("first\nsecond");
        s.view.setAccessibleName("txtINIFile");
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&s.view);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), QString("txtINIFile"));
        QAccessibleTextInterface* text = a->textInterface();
        QVERIFY(text);
        // The break counts as a character here too: 5 + 1 + 6.
        QCOMPARE(text->characterCount(), 12);
        QCOMPARE(text->text(0, 12), QString("first\nsecond"));
        int start = 0, end = 0;
        QCOMPARE(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end), QString("second"));
        // "first" and its break take offsets 0 to 5, so the second line starts at 6 and offset 8
        // lies within it.
        QCOMPARE(start, 6);
        s.view.setCursorPosition(1, 2);
        QCOMPARE(text->cursorPosition(), 8);
        text->setSelection(0, 1, 3);
        QCOMPARE(s.view.selectedText(), QString("ir"));
        QAccessibleEditableTextInterface* editable = a->editableTextInterface();
        QVERIFY(editable);
        // The insertion goes to the given offset, and the selection made above is not replaced by
        // it.
        editable->insertText(0, "0");
        QCOMPARE(s.view.toPlainText(), QString("0first\nsecond"));
    }
};

QTEST_MAIN(PlainTextViewTest)
#include "plain_text_view_test.moc"

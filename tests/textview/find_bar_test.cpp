// Finding text in a view through its find bar, with the keys a user presses, and triple-click.
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyleHints>
#include <QToolButton>
#include <QtTest>

#include "shown_view.h"
#include "textview/view/find_bar.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

// Replays a user's key presses on a shown view and checks the selection, status text and
// accessible names that follow. The table-driven search test takes lists of steps and sends each
// to whichever widget has focus then, so the Find key has to come before typed text for the
// letters to reach the needle box. Other tests send keys to the view itself, call its search
// directly, or click in its viewport. Each test builds its own view, so no search state passes
// between them.
Q_DECLARE_METATYPE(TextPos)

namespace {

// The size given here is compared again in theViewsKeysOpenAndFindAgain, so the two must change
// together.
struct ShownView {
    PlainTextView view;
    explicit ShownView(const QString& text) {
        velmora::textview::test::showWithText(view, text, {320, 240});
    }
    FindBar* bar() { return view.findBar(); }
    QLineEdit* box() { return bar()->needleBox(); }
};

// One step a user takes: a key (to the focused widget), typed text, or the match case box.
struct Step {
    // Decides which other field is read: key for Key, text for Type, neither for MatchCase.
    enum Kind { Key, Type, MatchCase } kind;
    QKeySequence key;
    QString text;
};

Step key(QKeySequence k) {
    return {Step::Key, k, {}};
}
Step type(QString t) {
    return {Step::Type, {}, t};
}
Step matchCase() {
    return {Step::MatchCase, {}, {}};
}

}  // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, and after Step
// because the list needs it.
Q_DECLARE_METATYPE(QList<Step>)

class FindBarTest : public QObject {
    Q_OBJECT

  private slots:
    void findsWithTheKeys_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<TextPos>("from");  // the selection found; {-1, -1}: none
        QTest::addColumn<TextPos>("to");
        QTest::addColumn<QString>("status");
        // Find takes the platform's own binding, while the other three are fixed keys.
        const QKeySequence findKey(QKeySequence::Find), next(Qt::Key_F3),
            previous(Qt::SHIFT | Qt::Key_F3), enter(Qt::Key_Return);
        auto row = [](const char* name, QList<Step> steps, TextPos from, TextPos to,
                      QString status) { QTest::newRow(name) << steps << from << to << status; };
        row("typing finds the first match", {key(findKey), type("key")}, {0, 0}, {0, 3}, "");
        row("enter finds the next", {key(findKey), type("key"), key(enter)}, {1, 0}, {1, 3}, "");
        row("F3 in the bar finds the next", {key(findKey), type("key"), key(next), key(next)},
            {2, 0}, {2, 3}, "");
        row("F3 goes round", {key(findKey), type("key"), key(next), key(next), key(next)}, {0, 0},
            {0, 3}, "Passed the end, continued from the top");
        row("shift+F3 goes back round", {key(findKey), type("key"), key(previous)}, {2, 0}, {2, 3},
            "Passed the top, continued from the end");
        row("match case", {key(findKey), matchCase(), type("key")}, {1, 0}, {1, 3}, "");
        // No line holds a "v", so not even the first letter leaves a selection.
        row("not found", {key(findKey), type("value")}, {-1, -1}, {-1, -1}, "Not found");
        // What was found of it so far stays selected.
        row("case differs only", {key(findKey), matchCase(), type("kEY")}, {1, 0}, {1, 1},
            "Not found");
    }
    void findsWithTheKeys() {
        QFETCH(QList<Step>, steps);
        QFETCH(TextPos, from);
        QFETCH(TextPos, to);
        QFETCH(QString, status);
        // The three lines differ in the case of one word, so the line number of a match tells
        // which one was found.
        ShownView s("Key=1\nkey=2\nKEY=3");
        for (const Step& step : steps) {
            // Asked anew for each step, as the Find key moves focus from the view to the needle
            // box.
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            // The match case step sets the box directly instead of clicking it, so that no click
            // takes focus from the needle box.
            if (step.kind == Step::Key)
                QTest::keySequence(focused, step.key);
            else if (step.kind == Step::Type)
                QTest::keyClicks(focused, step.text);
            else
                s.bar()->matchCaseBox()->setChecked(true);
        }
        QCOMPARE(s.bar()->status(), status);
        QCOMPARE(s.box()->accessibleDescription(), status);
        // Heard as the status label's name.
        auto* label = s.bar()->findChild<QLabel*>("findStatus");
        QVERIFY(label);
        // With nothing to report the label falls back to a fixed name, so it is never nameless to
        // a screen reader.
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                 status.isEmpty() ? QString("Find status") : status);
        // A negative line stands for no selection, and the position checks below would have
        // nothing to compare.
        if (from.line < 0) {
            QVERIFY(!s.view.hasSelection());
            return;
        }
        // The anchor is at the match's start and the cursor at its end, after a backward search
        // too.
        QCOMPARE(s.view.anchor(), from);
        QCOMPARE((TextPos{s.view.cursorLine(), s.view.cursorColumn()}), to);
    }

    void theViewsKeysOpenAndFindAgain() {
        ShownView s("one two one two");
        QTest::keySequence(&s.view, QKeySequence::Find);
        QVERIFY(s.bar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), s.box());
        QTest::keyClicks(s.box(), "two");
        QTest::keyClick(s.box(), Qt::Key_Escape);
        QVERIFY(!s.bar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), &s.view);
        // F3 in the view finds again with the bar closed.
        QTest::keyClick(&s.view, Qt::Key_F3);
        // Typing selected the "two" at column 4; F3 goes on to the one at 12, so the needle
        // outlives the closed bar.
        QCOMPARE(s.view.anchor(), (TextPos{0, 12}));
        QCOMPARE(s.view.selectedText(), "two");
        // Ctrl+F over a selection looks for it.
        s.view.setCursorPosition(0, 0);
        // The third argument keeps the anchor at column 0 and extends the selection to 3.
        s.view.setCursorPosition(0, 3, true);
        QTest::keySequence(&s.view, QKeySequence::Find);
        QCOMPARE(s.box()->text(), "one");
        // The bar takes room from the text, not from the view's place.
        QVERIFY(s.bar()->geometry().top() >= s.view.viewport()->geometry().bottom());
        QCOMPARE(s.view.size(), QSize(320, 240));
    }

    void everyControlIsNamed() {
        ShownView s("x");
        QTest::keySequence(&s.view, QKeySequence::Find);
        QStringList names;
        // The search is recursive, so it also reaches widgets inside the line edit.
        for (QWidget* w : s.bar()->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) ||
                qobject_cast<QToolButton*>(w) || qobject_cast<QLabel*>(w)) {
                // As a screen reader asks, the line edit's own clear button too.
                const QString name =
                    QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty(), w->metaObject()->className());
                names << name;
            }
        }
        // Sorted so that creation order doesn't matter; a control added, lost or named twice still
        // fails the comparison.
        names.sort();
        QCOMPARE(names, QStringList({"Clear the find text", "Close the find bar", "Find",
                                     "Find status", "Match case", "Next", "Previous"}));
    }

    void theLastLineOfALargeTextIsFound() {
        ShownView s(QString("<Key>value</Key>\n").repeated(200000) + "<End/>");
        QCOMPARE(s.view.findText("<end/>", FindDirection::Forward, Qt::CaseInsensitive),
                 FindOutcome::Found);
        QCOMPARE(s.view.cursorLine(), 200000);
        // A loose bound, as how many lines fit depends on the font.
        QVERIFY(s.view.firstVisibleLine() > 199000);
    }

    void tripleClickSelectsTheLine_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("selected");
        QTest::newRow("a line and its break") << 1 << "two words\n";
        QTest::newRow("the last line") << 2 << "last";
    }
    void tripleClickSelectsTheLine() {
        QFETCH(int, line);
        QFETCH(QString, selected);
        ShownView s("first\ntwo words\nlast");
        // Column 1 is inside the first word of both lines tested, so the double click has a word
        // to select.
        const QPoint at = s.view.characterRect({line, 1}).center();
        QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.view.selectedText(), selected.left(3) == "two" ? "two" : "last");
        // Comes at the same point right after the double click, which makes it the third click.
        QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.view.selectedText(), selected);
        // A click later is a click again.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, at);
        QVERIFY(!s.view.hasSelection());
    }
};

QTEST_MAIN(FindBarTest)
#include "find_bar_test.moc"

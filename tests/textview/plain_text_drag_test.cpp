// Dragging text in the text view and dropping text from elsewhere; files dropped are
// left to the window.
#include <QDrag>
#include <QMimeData>
#include <QtTest>

#include "shown_view.h"
#include "textview/view/plain_text_view.h"

using namespace velmora::textview;

// Sends hand-made drag, drop and mouse events to a shown text view and compares its text,
// selection and undo state afterwards. For drops from elsewhere, mimeOf builds the data and dropAt
// plays it to the viewport as enter, move and drop. For drags that begin in the view, mouse events
// start them, and the function given to setDragRunner decides how they end, either by returning an
// action at once or by feeding the drag's own data back through dropAt. Where the text changed,
// one undo must bring it back and leave nothing more to undo.
Q_DECLARE_METATYPE(TextPos)

namespace {

// A shown, focused view holding text.
struct ShownView {
    PlainTextView view;
    explicit ShownView(const QString& text) {
        velmora::textview::test::showWithText(view, text, {400, 200});
    }
    // The small offset puts the point just inside the left part of the character's cell, so a hit
    // test finds this column and not its neighbour.
    QPoint pointOf(TextPos p) { return view.characterRect(p).topLeft() + QPoint(1, 2); }
    QWidget* viewport() { return view.viewport(); }
};

// The kind is searched for words, so kinds combine: "file text" gives a file URL together with
// plain text. The events only point at the result, so the caller must keep it alive until they
// have been sent.
std::unique_ptr<QMimeData> mimeOf(const QString& kind, const QString& text) {
    auto mime = std::make_unique<QMimeData>();
    if (kind.contains("text"))
        mime->setText(text);
    if (kind.contains("file"))
        mime->setUrls({QUrl::fromLocalFile("/data/settings.ini")});
    if (kind.contains("link"))
        mime->setUrls({QUrl("https://example.org/a.ini")});
    if (kind.contains("bytes"))
        mime->setData("application/octet-stream", "\x01\x02");
    return mime;
}

// Enter, move and drop at a point, as a drag from elsewhere would; whether the drop was taken.
bool dropAt(QWidget* target, QPoint at, const QMimeData* mime, Qt::KeyboardModifiers mods,
            bool* entered = nullptr, Qt::DropAction* action = nullptr) {
    // Both actions are offered, so the modifiers decide between them: the rows below expect a move
    // without any and a copy with Ctrl.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, mime, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(target, &enter);
    // Written before the early return, so a refused enter is reported too. The action is not
    // written on that path, so a caller has to give it a starting value.
    if (entered)
        *entered = enter.isAccepted();
    // Qt sends later move and drop events to the widget that accepted the enter, so without one
    // there is nobody to send them to.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, offered, mime, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, offered, mime, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(target, &drop);
    // A drop event carries a proposed action even when nobody takes it, so a refused drop is
    // reported as IgnoreAction instead.
    if (action)
        *action = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    return drop.isAccepted();
}

}  // namespace

class PlainTextDragTest : public QObject {
    Q_OBJECT

  private slots:
    void dropsFromElsewhere_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<TextPos>("at");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("selected");
        // clang-format off
        QTest::newRow("text at the drop point") << "text" << "X" << TextPos{0, 5} << true << "alphaX beta\ngamma" << "X";
        // The break counts as one character once inserted: "ga", then "1\n2", then "mma".
        QTest::newRow("lines, their breaks made LF") << "text" << "1\r\n2" << TextPos{1, 2} << true << "alpha beta\nga1\n2mma" << "1\n2";
        // Column 1 is the left edge of the selected "lph". The selection is not replaced; X goes
        // in beside it and becomes the new selection.
        QTest::newRow("onto a selection of this view") << "text" << "X" << TextPos{0, 1} << true << "aXlpha beta\ngamma" << "X";
        QTest::newRow("a web link is text") << "text link" << "https://example.org/a.ini" << TextPos{1, 0} << true
            << "alpha beta\nhttps://example.org/a.inigamma" << "https://example.org/a.ini";
        QTest::newRow("a file is the window's") << "file" << "" << TextPos{0, 0} << false << "alpha beta\ngamma" << "lph";
        // The file URL outweighs the text that comes with it, whereas the web link above is taken
        // as text.
        QTest::newRow("a file with its name as text") << "file text" << "/data/settings.ini" << TextPos{0, 0} << false << "alpha beta\ngamma" << "lph";
        QTest::newRow("no text") << "bytes" << "" << TextPos{0, 0} << false << "alpha beta\ngamma" << "lph";
        // Taken, yet nothing changes: the old selection stays and no undo step is looked for.
        QTest::newRow("empty text") << "text" << "" << TextPos{0, 0} << true << "alpha beta\ngamma" << "lph";
        // clang-format on
    }
    void dropsFromElsewhere() {
        QFETCH(QString, kind);
        QFETCH(QString, dropped);
        QFETCH(TextPos, at);
        QFETCH(bool, taken);
        QFETCH(QString, after);
        QFETCH(QString, selected);
        const QString before = "alpha beta\ngamma";
        ShownView s(before);
        s.view.setCursorPosition(0, 1);
        // The third argument keeps the anchor at column 1, which selects "lph". Rows that change
        // nothing expect to find it still selected.
        s.view.setCursorPosition(0, 4, true);
        const std::unique_ptr<QMimeData> mime = mimeOf(kind, dropped);
        bool entered = false;
        QCOMPARE(dropAt(s.viewport(), s.pointOf(at), mime.get(), {}, &entered), taken);
        // What the view does not take goes on to the window.
        QCOMPARE(entered, taken);
        QCOMPARE(s.view.toPlainText(), after);
        QCOMPARE(s.view.selectedText(), selected);
        // Rows that leave the text alone skip this. For the others, an empty history after one
        // undo shows that the drop was a single step.
        if (after != before) {
            s.view.undo();
            QCOMPARE(s.view.toPlainText(), before);
            QVERIFY(!s.view.isUndoAvailable());
        }
    }

    void aFileDropGoesOnToTheWindow() {
        QWidget window;
        // Qt passes an ignored enter up the parents but skips widgets that do not accept drops, so
        // the window has to ask for them.
        window.setAcceptDrops(true);
        struct Catcher : QObject {
            bool sawFile = false;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::DragEnter) {
                    auto* enter = static_cast<QDragEnterEvent*>(e);
                    sawFile = enter->mimeData()->hasUrls();
                    enter->acceptProposedAction();
                    // Returning true ends the handling here, so the window's own handler cannot
                    // change the acceptance.
                    return true;
                }
                return false;
            }
        } catcher;
        window.installEventFilter(&catcher);
        auto* view = new PlainTextView(&window);
        view->resize(200, 100);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const std::unique_ptr<QMimeData> mime = mimeOf("file text", "/data/settings.ini");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        // Sent to the viewport, not the window, so the catcher sees it only if the view lets it
        // pass.
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(catcher.sawFile);
        QVERIFY(enter.isAccepted());
    }

    void aDragRestingNearAnEdgeScrolls() {
        QStringList lines;
        for (int i = 0; i < 1000; ++i) lines << QString("line %1").arg(i);
        ShownView s(lines.join('\n'));
        const std::unique_ptr<QMimeData> mime = mimeOf("text", "X");
        const QPoint bottom(20, s.viewport()->height() - 2);
        // One enter and no moves: the view has to keep scrolling by itself while the event loop
        // runs in the wait below.
        QDragEnterEvent enter(bottom, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(s.viewport(), &enter);
        QTRY_VERIFY(s.view.firstVisibleLine() > 3);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(s.viewport(), &leave);
        const int stopped = s.view.firstVisibleLine();
        // Time for further scrolling to show itself, had the leave not stopped it.
        QTest::qWait(200);
        QCOMPARE(s.view.firstVisibleLine(), stopped);
    }

    // The selection "beta" of "alpha beta gamma" dragged from its middle.
    void draggingTheSelection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextPos>("from");
        QTest::addColumn<TextPos>("to");
        QTest::addColumn<QString>("outcome");
        // The drop point is counted in the text before the move. In the first row, column 16 is
        // the end; taking "beta" out in front of it makes that column 12, where "beta" goes in
        // again.
        QTest::addColumn<TextPos>("at");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("selected");
        const QString t = "alpha beta gamma";
        // clang-format off
        QTest::newRow("moved later") << t << TextPos{0, 6} << TextPos{0, 10} << "drop" << TextPos{0, 16} << "alpha  gammabeta" << "beta";
        // Here the cursor stands before the anchor, so the drag must not depend on the direction
        // of the selection.
        QTest::newRow("moved earlier") << t << TextPos{0, 10} << TextPos{0, 6} << "drop" << TextPos{0, 0} << "betaalpha  gamma" << "beta";
        QTest::newRow("copied with ctrl") << t << TextPos{0, 6} << TextPos{0, 10} << "ctrl drop" << TextPos{0, 0} << "betaalpha beta gamma" << "beta";
        QTest::newRow("onto itself") << t << TextPos{0, 6} << TextPos{0, 10} << "drop" << TextPos{0, 8} << t << "beta";
        QTest::newRow("onto its end") << t << TextPos{0, 6} << TextPos{0, 10} << "drop" << TextPos{0, 10} << t << "beta";
        QTest::newRow("lines moved down") << "ab\ncd\nef" << TextPos{0, 1} << TextPos{1, 1} << "drop" << TextPos{2, 1}
            << "ad\neb\ncf" << "b\nc";
        QTest::newRow("lines moved up") << "ab\ncd\nef" << TextPos{1, 1} << TextPos{2, 1} << "drop" << TextPos{0, 0}
            << "d\neab\ncf" << "d\ne";
        // The other program only reports a move; the view itself has to remove the dragged text.
        QTest::newRow("moved to another program") << t << TextPos{0, 6} << TextPos{0, 10} << "moved away" << TextPos{} << "alpha  gamma" << "";
        QTest::newRow("copied to another program") << t << TextPos{0, 6} << TextPos{0, 10} << "copied away" << TextPos{} << t << "beta";
        QTest::newRow("cancelled") << t << TextPos{0, 6} << TextPos{0, 10} << "cancelled" << TextPos{} << t << "beta";
        // clang-format on
    }
    void draggingTheSelection() {
        QFETCH(QString, text);
        QFETCH(TextPos, from);
        QFETCH(TextPos, to);
        QFETCH(QString, outcome);
        QFETCH(TextPos, at);
        QFETCH(QString, after);
        QFETCH(QString, selected);
        ShownView s(text);
        s.view.select(from, to);
        const QString draggedText = s.view.selectedText();
        QString dragged;
        // Called while the mouse move below is handled, so the whole drag is over before the
        // release is sent. The text is copied out here because the mime data belongs to the drag.
        s.view.setDragRunner([&](QDrag& drag) {
            dragged = drag.mimeData()->text();
            if (outcome == "moved away")
                return Qt::MoveAction;
            if (outcome == "copied away")
                return Qt::CopyAction;
            if (outcome == "cancelled")
                return Qt::IgnoreAction;
            const auto mods = outcome.startsWith("ctrl") ? Qt::ControlModifier : Qt::NoModifier;
            Qt::DropAction action = Qt::IgnoreAction;
            // The view is source and target at once. It gets the drop first and the returned
            // MoveAction afterwards, and must not remove the text twice.
            dropAt(s.viewport(), s.pointOf(at), drag.mimeData(), mods, nullptr, &action);
            return action;
        });
        // One column after the earlier end lies inside the selection in each row, whichever way it
        // was made.
        const TextPos middle{std::min(from, to).line, std::min(from, to).column + 1};
        const QPoint press = s.pointOf(middle);
        QTest::mousePress(s.viewport(), Qt::LeftButton, {}, press);
        // Qt's drag distance plus 5 pixels, so the press surely counts as a drag.
        QTest::mouseMove(s.viewport(), press + QPoint(QApplication::startDragDistance() + 5, 0));
        QTest::mouseRelease(s.viewport(), Qt::LeftButton, {}, press);
        QCOMPARE(dragged, draggedText);
        QCOMPARE(s.view.toPlainText(), after);
        QCOMPARE(s.view.selectedText(), selected);
        // The removal and the insertion of a move must come back together in one undo.
        if (after != text) {
            s.view.undo();
            QCOMPARE(s.view.toPlainText(), text);
            QVERIFY(!s.view.isUndoAvailable());
        }
    }

    void aClickInTheSelectionPlacesTheCursor() {
        ShownView s("alpha beta gamma");
        s.view.select({0, 6}, {0, 10});
        bool dragged = false;
        // Only records that a drag began; IgnoreAction leaves the text alone if one does.
        s.view.setDragRunner([&](QDrag&) {
            dragged = true;
            return Qt::IgnoreAction;
        });
        QTest::mouseClick(s.viewport(), Qt::LeftButton, {}, s.pointOf({0, 8}));
        // A press inside a selection could become a drag, so the click has to drop the selection
        // and place the cursor without starting one.
        QVERIFY(!dragged);
        QVERIFY(!s.view.hasSelection());
        QCOMPARE(s.view.cursorColumn(), 8);
    }

    // The third click of a triple click lands in the word the double click selected.
    void aTripleClickIsNoDrag() {
        ShownView s("alpha beta gamma");
        bool dragged = false;
        s.view.setDragRunner([&](QDrag&) {
            dragged = true;
            return Qt::IgnoreAction;
        });
        QWidget* vp = s.viewport();
        const QPoint at = s.pointOf({0, 8});
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
        QCOMPARE(s.view.selectedText(), QString("beta"));
        // At the same point 10 ms later, with "beta" still selected, this press looks like the
        // start of a drag unless it is counted as a third click.
        QTest::mousePress(vp, Qt::LeftButton, {}, at, 10);
        QTest::mouseMove(vp, at + QPoint(QApplication::startDragDistance() + 5, 0));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
        QVERIFY(!dragged);
    }
};

QTEST_MAIN(PlainTextDragTest)
#include "plain_text_drag_test.moc"

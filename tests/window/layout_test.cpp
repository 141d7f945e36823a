// The window as it opens: controls, captions, places, enabled states, focus order and menu.
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

#include "window/window_fixture.h"

using namespace velmora::test;

// Checks the window as it stands right after opening, before any file is opened or converted. Qt
// Test runs init() and cleanup() around each test function and around each row of a table, so
// changes made by one check, such as typed text, enabled buttons or a closed window, don't reach
// the next. The table tests pair a _data slot with the slot of the same name. For the control
// tables the row's tag is the control's objectName, which the test uses to find the widget, so a
// mistyped tag looks for a control that isn't there.
class LayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // Waiting for the window to be active matters to the focus and key tests:
    // QApplication::focusWidget() is null while no window of the application is active, and
    // tabFollowsTheFocusOrder() dereferences it. A failed wait here makes Qt Test skip the test
    // body.
    void init() {
        w = std::make_unique<WindowUnderTest>();
        QVERIFY(QTest::qWaitForWindowActive(&w->window));
    }
    void cleanup() { w.reset(); }

    void windowHasItsCaptionAndClientArea() {
        QCOMPARE(w->window.windowTitle(), QString("Velmora"));
        QWidget* client = w->window.centralWidget();
        QCOMPARE(client->size(), QSize(688, 542));
        // QRect::bottom() is top + height - 1, hence the + 1: a menu bar 22 pixels high at y 0 has
        // its bottom at 21, and the client area starts at 22.
        QCOMPARE(client->pos(), QPoint(0, w->window.menuBar()->geometry().bottom() + 1));
    }

    void controlsSitWhereTheyBelong_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("enabled");
        // Rectangles are x, y, width, height relative to the named parent, not to the window.
        // cmdSave at (240, 16) in frmINI, itself at (8, 56), therefore lies at (248, 72) in the
        // client area. A row that leaves out the last argument expects an enabled control.
        auto row = [](const char* name, const char* parent, const char* caption, QRect r,
                      bool enabled = true) {
            QTest::newRow(name) << QString(parent) << QString(caption) << r << enabled;
        };
        row("Label1", "client", "INI Source File:", {16, 16, 81, 17});
        row("txtINI", "client", "", {104, 16, 241, 19});
        row("cmdOpen", "client", "...", {352, 16, 33, 17});
        // The right edge is 584 + 97 = 681, the same as that of frmXML below it, 352 + 329.
        row("cmdConvert", "client", "Convert", {584, 8, 97, 25});
        row("frmINI", "client", "INI File", {8, 56, 329, 481});
        row("cmdSave", "frmINI", "Save Changes", {240, 16, 81, 25});
        row("txtINIFile", "frmINI", "", {8, 48, 313, 425});
        row("frmXML", "client", "XML File", {352, 56, 329, 481});
        row("cmdGet", "frmXML", "Get", {216, 16, 49, 25}, false);
        row("cmdSet", "frmXML", "Set", {272, 16, 49, 25}, false);
        row("lblSection", "frmXML", "Section Name", {16, 48, 81, 17});
        row("txtSection", "frmXML", "", {120, 48, 201, 19});
        row("lblKey", "frmXML", "Key", {16, 72, 89, 17});
        row("txtKey", "frmXML", "", {120, 72, 201, 19});
        row("lblValue", "frmXML", "Value", {16, 96, 89, 17});
        row("txtValue", "frmXML", "", {120, 96, 201, 19});
        // Both views end at the same height inside their frames, 128 + 345 here and 48 + 425 for
        // txtINIFile, both 473; a change to one height or top needs the other to follow.
        row("txtXMLFile", "frmXML", "", {8, 128, 313, 345});
    }
    void controlsSitWhereTheyBelong() {
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        QFETCH(bool, enabled);
        auto* c = w->control<QWidget>(QTest::currentDataTag());
        QCOMPARE(c->parentWidget()->objectName(), parent);
        QCOMPARE(c->geometry(), geometry);
        QCOMPARE(c->isEnabled(), enabled);
        QVERIFY(c->isVisible());
        // Controls without a caption give a null QString here, which compares equal to the empty
        // string in their rows.
        QCOMPARE(captionOf(c), caption);
        // Growing the window moves and stretches nothing.
        w->window.resize(w->window.size() + QSize(300, 200));
        QCOMPARE(c->geometry(), geometry);
    }

    // A screen reader reads what a person sees; tools and tests find the control by its id.
    void textBoxesAreNamedByTheirLabels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");  // the buddy, or none for a view
        QTest::newRow("txtINI") << "INI Source File:"
                                << "Label1";
        QTest::newRow("txtSection") << "Section Name"
                                    << "lblSection";
        QTest::newRow("txtKey") << "Key"
                                << "lblKey";
        QTest::newRow("txtValue") << "Value"
                                  << "lblValue";
        QTest::newRow("txtINIFile") << "INI File"
                                    << "";
        QTest::newRow("txtXMLFile") << "XML File"
                                    << "";
    }
    void textBoxesAreNamedByTheirLabels() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        auto* c = w->control<QWidget>(QTest::currentDataTag());
        QCOMPARE(c->accessibleName(), name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        QVERIFY(a);
        // Read through the accessibility interface as well as the property, since the interface is
        // what assistive tools query.
        QCOMPARE(a->text(QAccessible::Name), name);
        // The two views have no label of their own, so their rows end here with just the name
        // checked.
        if (label.isEmpty())
            return;
        auto* l = w->control<QLabel>(label.toUtf8().constData());
        QCOMPARE(l->buddy(), c);
        // In a label with a buddy, an ampersand would turn the next letter into an Alt shortcut
        // that moves the focus to the box.
        QVERIFY(!l->text().contains('&'));  // no access key
        bool labelled = false;
        // The label is the box's Label, the relation a screen reader reads the name by.
        for (const auto& [other, relation] : a->relations(QAccessible::Label))
            labelled = labelled || other->object() == l;
        QVERIFY(labelled);
    }

    void textBoxesStartEmptyAndEditable() {
        for (const char* name : {"txtINI", "txtSection", "txtKey", "txtValue"}) {
            QLineEdit* box = w->box(name);
            QVERIFY(box->text().isEmpty());
            QVERIFY(!box->isReadOnly());
            // A QLineEdit holds 32767 characters unless its maxLength is raised, so a box left at
            // that default would give back a shorter text than the 100000 set here.
            QString longValue(100000, 'v');
            box->setText(longValue);
            QCOMPARE(box->text(), longValue);
        }
        for (const char* name : {"txtINIFile", "txtXMLFile"}) {
            velmora::textview::PlainTextView* view = w->view(name);
            QVERIFY(view->toPlainText().isEmpty());
            // Editable, and a line wider than the view stays one line, reached by scrolling.
            const QString wide(400, 'w');
            view->setFocus();
            // Typing, unlike setPlainText(), leaves the caret after the last character, so the
            // view has to scroll right to keep it in sight. That is why the scroll bar's value,
            // and not just its maximum, must be above 0 below.
            QTest::keyClicks(view, wide);
            QCOMPARE(view->toPlainText(), wide);
            QCOMPARE(view->lineCount(), 1);
            QVERIFY(view->horizontalScrollBar()->maximum() > 0);
            QVERIFY(view->horizontalScrollBar()->value() > 0);
            // With the view emptied there is nothing to scroll, so bars still visible now are
            // shown whatever the content.
            view->setPlainText({});
            QVERIFY(view->horizontalScrollBar()->isVisible());
            QVERIFY(view->verticalScrollBar()->isVisible());
        }
    }

    void buttonsKeepTheirCaptionAndPressNothingOnEnter() {
        // Enter in a dialog presses the default button, and an autoDefault button takes that role
        // while it has the focus, so both flags must be off. An ampersand would add an Alt
        // shortcut.
        for (const char* name : {"cmdOpen", "cmdConvert", "cmdSave", "cmdGet", "cmdSet"}) {
            QPushButton* b = w->button(name);
            QVERIFY(!b->isDefault());
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->text().contains('&'));
        }
    }

    // What a screen reader says of each control: its name, then what it is for, in words a
    // person reads; never the control's id, which stays its objectName.
    void screenReadersHearWhatEachControlIsFor_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        auto row = [](const char* id, const char* name, const char* description) {
            QTest::newRow(id) << QString(name) << QString(description);
        };
        row("Label1", "INI Source File:", "");
        row("txtINI", "INI Source File:", "The INI file to open and convert");
        // The caption of this button is "...", which says nothing when read aloud, so its
        // accessible name has to be set apart from its text.
        row("cmdOpen", "Open INI File", "Opens an INI file");
        row("cmdConvert", "Convert", "Converts the opened INI file into an XML document");
        row("frmINI", "INI File", "The opened INI file's text");
        row("cmdSave", "Save Changes", "Saves the edited text to the INI file");
        // The view shares its name with the frame around it, frmINI; the description is what tells
        // the two apart.
        row("txtINIFile", "INI File", "The INI file's text, to read and edit");
        row("frmXML", "XML File", "The converted XML document and its values");
        row("cmdGet", "Get", "Shows the value of the key in the section");
        row("cmdSet", "Set", "Writes the value to the key in the section of the XML document");
        row("lblSection", "Section Name", "");
        row("txtSection", "Section Name", "The name of the section that Get and Set look in");
        row("lblKey", "Key", "");
        row("txtKey", "Key", "The name of the key that Get and Set look for");
        row("lblValue", "Value", "");
        row("txtValue", "Value", "The value that Get shows and Set writes");
        row("txtXMLFile", "XML File", "The XML document's text, to read, edit and save");
    }
    void screenReadersHearWhatEachControlIsFor() {
        QFETCH(QString, name);
        QFETCH(QString, description);
        auto* c = w->control<QWidget>(QTest::currentDataTag());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(a->text(QAccessible::Description), description);
        QCOMPARE(c->objectName(), QString(QTest::currentDataTag()));
    }

    void bothPathsStartEmpty() {
        QVERIFY(w->window.iniPath().empty());
        QVERIFY(w->window.xmlPath().empty());
    }

    void tabFollowsTheFocusOrder_data() {
        QTest::addColumn<bool>("getAndSetEnabled");
        QTest::addColumn<QStringList>("order");
        // The list ends with the box it starts from, so the last Tab also proves that the order
        // wraps around. Its 12 names take 11 key presses; without Get and Set, 10 names take 9.
        const QStringList all = {"txtINI",     "cmdConvert", "cmdOpen", "txtINIFile",
                                 "txtXMLFile", "txtSection", "txtKey",  "txtValue",
                                 "cmdGet",     "cmdSet",     "cmdSave", "txtINI"};
        QStringList skipping = all;
        skipping.removeAll("cmdGet");
        skipping.removeAll("cmdSet");
        QTest::newRow("at start: Get and Set are skipped") << false << skipping;
        QTest::newRow("Get and Set enabled") << true << all;
    }
    void tabFollowsTheFocusOrder() {
        QFETCH(bool, getAndSetEnabled);
        QFETCH(QStringList, order);
        // The buttons are switched directly, so the order is tested without a conversion.
        w->button("cmdGet")->setEnabled(getAndSetEnabled);
        w->button("cmdSet")->setEnabled(getAndSetEnabled);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
        for (qsizetype i = 1; i < order.size(); ++i) {
            // Each Tab goes to whichever widget has the focus by then, so one wrong step fails at
            // once. Passing through the two views also shows that Tab leaves them instead of being
            // typed into the text.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
        }
    }

    void framesAndLabelsTakeNoFocus() {
        for (const char* name : {"frmINI", "frmXML", "Label1", "lblSection", "lblKey", "lblValue"})
            QCOMPARE(w->control<QWidget>(name)->focusPolicy(), Qt::NoFocus);
    }

    // The three items in their order, Apply to INI File below Save XML File and disabled until a
    // conversion; each read out by its caption, with a mnemonic of its own.
    void fileMenuHoldsItsItems() {
        QMenu* file = w->control<QMenu>("mnuFile");
        QCOMPARE(w->window.menuBar()->actions(), QList<QAction*>{file->menuAction()});
        QCOMPARE(file->title(), QString("File"));
        QStringList names, captions, enabled;
        QList<QKeySequence> mnemonics;
        for (QAction* a : file->actions()) {
            names << a->objectName();
            captions << a->text();
            if (a->isEnabled())
                enabled << a->objectName();
            QVERIFY(!a->isSeparator());
            QVERIFY(a->shortcut().isEmpty());
            // mnemonic() turns "E&xit" into Alt+X and gives an empty sequence for a caption
            // without an ampersand. Comparing with those gathered so far catches two items that
            // share a letter.
            QVERIFY(!mnemonics.contains(QKeySequence::mnemonic(a->text())));
            mnemonics << QKeySequence::mnemonic(a->text());
        }
        QCOMPARE(names, QStringList({"mnuOpen", "mnuSave", "mnuApply", "mnuExit"}));
        QCOMPARE(captions,
                 QStringList({"&Open INI File", "&Save XML File", "&Apply to INI File", "E&xit"}));
        QCOMPARE(enabled, QStringList({"mnuOpen", "mnuSave", "mnuExit"}));
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(file);
        QVERIFY(menu);
        // The count is checked first so that child(i) below is asked just for children that exist.
        QCOMPARE(menu->childCount(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(menu->child(i)->text(QAccessible::Name), QString(captions[i]).remove('&'));
    }

    // With no INI file open, Save Changes could write the text nowhere: nothing to ask. (Text
    // typed into the XML view is another matter: Save XML File can save it.)
    void exitBeforeAnyOpenEndsAtOnceWithoutAsking() {
        w->view("txtINIFile")->setPlainText("unsaved");
        w->menuItem("mnuExit")->trigger();
        QVERIFY(!w->window.isVisible());
        // The three lists record report boxes, file dialogs and questions; all must be empty, so
        // the window closed without a word to the user.
        QVERIFY(w->dialogs.messages.empty());
        QVERIFY(w->dialogs.shown.empty());
        QVERIFY(w->dialogs.questions.empty());
    }

  private:
    // Tries the widget types that carry a caption in turn; text boxes and views match none and
    // give an empty string.
    static QString captionOf(QWidget* c) {
        if (auto* l = qobject_cast<QLabel*>(c))
            return l->text();
        if (auto* b = qobject_cast<QPushButton*>(c))
            return b->text();
        if (auto* f = qobject_cast<QGroupBox*>(c))
            return f->title();
        return {};
    }

    std::unique_ptr<WindowUnderTest> w;
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"

// A window under test: frmMain with scripted dialogs, and short ways to reach its controls.
#pragma once

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QtTest>
#include <string>

#include "support/fixtures.h"
#include "textview/view/plain_text_view.h"
#include "window/frmMain.h"
#include "window/scripted_dialogs.h"

namespace velmora::test {

struct WindowUnderTest {
    ScriptedDialogs dialogs;
    window::frmMain window{dialogs, programDir()};

    WindowUnderTest() { window.show(); }

    template <typename T>
    T* control(const char* name) {
        T* c = window.findChild<T*>(name);
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    QLineEdit* box(const char* name) { return control<QLineEdit>(name); }
    textview::PlainTextView* view(const char* name) {
        return control<textview::PlainTextView>(name);
    }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    QAction* menuItem(const char* name) { return control<QAction>(name); }

    // Open INI File, the dialog answered with path.
    void open(const std::string& path) {
        dialogs.answers.push_back(ScriptedDialogs::choose(path));
        menuItem("mnuOpen")->trigger();
    }
    void save() { button("cmdSave")->click(); }

    // A view's text as lines each ended by CR LF, the way the user reads it.
    QString text(const char* viewName) {
        return view(viewName)->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    }
};

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace velmora::test

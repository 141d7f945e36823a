// velmora: the program's window.
#include <QApplication>

#include "window/frmMain.h"
#include "window/qt_dialogs.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    velmora::window::QtDialogs dialogs;
    velmora::window::frmMain window(dialogs, QCoreApplication::applicationDirPath().toStdString());
    dialogs.setOwner(&window);
    window.show();
    return app.exec();
}

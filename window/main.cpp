// velmora: the program's window.
#include <QApplication>
#include <QFileInfo>
#include <iostream>
#include <optional>

#include "platform/program_dir.h"
#include "window/frmMain.h"
#include "window/qt_dialogs.h"
#include "window/start_options.h"

namespace {

using velmora::window::StartRequest;

QStringList rawArguments(int argc, char* argv[]) {
    QStringList list;
    for (int i = 0; i < argc; ++i) list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

// Help and version need no display, so they are answered before the window's toolkit starts.
int answerQuestion(StartRequest::Kind kind, int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (kind == StartRequest::Kind::ShowHelp)
        std::cout << velmora::window::startHelpText().toStdString();
    else
        std::cout << velmora::window::startVersionText(
                         QString::fromStdString(velmora::platform::programDirectory()))
                         .toStdString();
    // Flushed before the stream is tested, so that a failed write shows in its state and gives
    // exit code 2 instead of 0.
    std::cout.flush();
    return std::cout ? 0 : 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    auto parted = velmora::window::splitStartArguments(rawArguments(argc, argv).mid(1));
    // QApplication keeps using the argc and argv it was given, so their holder must outlive it;
    // declared earlier, it is destroyed later.
    velmora::window::ToolkitArguments toolkit(argv[0], parted.toolkit);
    StartRequest request = velmora::window::readStartArguments(parted.own);
    if (request.kind == StartRequest::Kind::ShowHelp ||
        request.kind == StartRequest::Kind::ShowVersion)
        return answerQuestion(request.kind, toolkit.argc(), toolkit.argv());
    // Reported before QApplication is made, so a wrong command line gets its message even without
    // a display.
    if (request.kind == StartRequest::Kind::BadUsage) {
        std::cerr << "velmora: " << request.problem.toStdString() << "; try 'velmora --help'\n";
        return 2;
    }
    // Held in an optional so that it can end as soon as the application object is made, not at the
    // end of main.
    std::optional<velmora::window::ToolkitStartGuard> guard(std::in_place);
    QApplication app(toolkit.argc(), toolkit.argv());
    guard.reset();
    QGuiApplication::setDesktopFileName("velmora");
    velmora::window::QtDialogs dialogs;
    velmora::window::frmMain window(dialogs, velmora::platform::programDirectory());
    // The window takes the dialogs when it is built, so they come first and learn their owner only
    // once it exists.
    dialogs.setOwner(&window);
    window.show();
    // A relative name is resolved against the current directory, and the window is already shown
    // when the file is opened.
    if (!request.file.isEmpty())
        window.openIniFile(QFileInfo(request.file).absoluteFilePath().toStdString());
    return app.exec();
}

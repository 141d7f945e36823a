// The window's commands on the INI file itself: Open INI File and Save Changes.
#include <QLineEdit>
#include <QPushButton>

#include "window/can_open_file.h"
#include "window/error_report.h"
#include "window/frmMain.h"
#include "window/ini_file.h"
#include "window/plain_text_view.h"
#include "window/text_view.h"

namespace velmora::window {

void frmMain::mnuOpen_Click() {
    runReported(dialogs_, programDir_, "Open INI File", [this] {
        cdlOpen.CancelError = false;
        cdlOpen.FileName = "*.ini";
        cdlOpen.FilterIndex = 1;
        dialogs_.showOpen(cdlOpen);
        // A cancelled dialog leaves the pattern, which no file answers.
        openChosenFile(cdlOpen.FileName);
    });
}

void frmMain::openIniFile(const std::string& path) {
    runReported(dialogs_, programDir_, "Open INI File", [&] { openChosenFile(path); });
}

void frmMain::openChosenFile(const std::string& path) {
    if (!modMain::Can_Open_File(path)) {
        dialogs_.message("Cannot open the selected file!");
        return;
    }
    showIniFile(path);
    cmdGet->setEnabled(false);
    cmdSet->setEnabled(false);
}

void frmMain::showIniFile(const std::string& path) {
    // Read before anything changes, so that a failed read leaves the window as it was.
    IniText ini = readIniFile(path);
    strINIPath = path;
    txtINI->setText(QString::fromStdString(strINIPath));
    txtINIFile->setText(ini.viewText);
    iniFormat_ = std::move(ini.format);
}

void frmMain::cmdSave_Click() {
    if (strINIPath.empty())
        return;
    runReported(dialogs_, programDir_, "Save Changes",
                [this] { writeIniFile(strINIPath, iniViewText(), iniFormat_); });
}

std::string frmMain::iniViewText() const {
    return viewText(*txtINIFile);
}

}  // namespace velmora::window

// The window's commands on the INI file itself: Open INI File and Save Changes, and the question
// before unsaved edits would go.
#include <QLineEdit>
#include <QPushButton>

#include "ini/ini_file.h"
#include "textview/view/plain_text_view.h"
#include "window/can_open_file.h"
#include "window/error_report.h"
#include "window/frmMain.h"
#include "window/text_view.h"

namespace velmora::window {

namespace {

constexpr const char* kCannotOpenMessage = "Cannot open the selected file!";
constexpr const char* kUnsavedQuestion = "The INI file has changes that are not saved. Save them?";
constexpr const char* kChangedOnDiskQuestion =
    "The INI file was changed by another program. Overwrite it?";

}  // namespace

void frmMain::mnuOpen_Click() {
    run("Open INI File", [this] {
        if (!mayLeave())
            return;
        cdlOpen.cancelError = false;
        cdlOpen.fileName = "*.ini";
        cdlOpen.filterIndex = 1;
        if (dialogs_.showOpen(cdlOpen) == FileDialogResult::Cancelled) {
            dialogs_.message(kCannotOpenMessage);
            return;
        }
        openChosenFile(cdlOpen.fileName);
    });
}

void frmMain::openIniFile(const std::string& path) {
    run("Open INI File", [&] { openChosenFile(path); });
}

void frmMain::openDroppedFile(const std::string& path) {
    run("Open INI File", [&] {
        if (mayLeave())
            openChosenFile(path);
    });
}

void frmMain::openChosenFile(const std::string& path) {
    // The fixed message, and beneath it what the user can act on.
    auto refuse = [&](const std::string& why) {
        dialogs_.message(std::string(kCannotOpenMessage) + "\n\n" + why);
    };
    if (OpenProbe probe = Can_Open_File(path); !probe)
        return refuse(probe.refusal);
    try {
        showIniFile(path);
    } catch (const Error& e) {
        // A file that is no text is the user's to know about, not an administrator's.
        if (e.number() != kErrBadText)
            throw;
        return refuse(e.description());
    }
    enableDocumentCommands(false);
}

void frmMain::showIniFile(const std::string& path) {
    // Read before anything changes, so that a failed read leaves the window as it was.
    ini::IniFile::Read read = ini::IniFile::readWithText(path);
    strINIPath = path;
    shownIniPath_ = QString::fromStdString(strINIPath);
    txtINI->setText(shownIniPath_);
    txtINIFile->setText(read.viewText);
    iniFile_ = std::move(read.file);
    iniTouched_ = false;
}

void frmMain::cmdSave_Click() {
    // Telling a change on disk reads the file, and may fail as the write may.
    run("Save Changes", [this] { saveIniChanges(); });
}

bool frmMain::saveIniChanges() {
    if (strINIPath.empty())
        return false;
    if (iniFile_.changedOnDisk(strINIPath) &&
        dialogs_.ask(kChangedOnDiskQuestion, {Choice::Overwrite, Choice::Cancel}, Choice::Cancel,
                     Choice::Cancel) != Choice::Overwrite)
        return false;
    return runReported(dialogs_, programDir_, "Save Changes", [this] {
        iniFile_.save(strINIPath, iniViewText());
        iniTouched_ = false;
    });
}

bool frmMain::hasUnsavedIniEdits() const {
    // Without a file there is nothing Save Changes could write them to. An edit undone, or
    // typed back, writes the same bytes and is no change.
    return !strINIPath.empty() && iniTouched_ && !iniFile_.holds(iniViewText());
}

bool frmMain::mayDropIniEdits() {
    if (!hasUnsavedIniEdits())
        return true;
    switch (dialogs_.ask(kUnsavedQuestion, {Choice::Save, Choice::Discard, Choice::Cancel},
                         Choice::Save, Choice::Cancel)) {
        case Choice::Save:
            return saveIniChanges();
        case Choice::Discard:
            return true;
        default:
            return false;
    }
}

std::string frmMain::iniViewText() const {
    return viewText(*txtINIFile);
}

}  // namespace velmora::window

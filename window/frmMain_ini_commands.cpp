// The window's commands on the INI file itself: Open INI File and Save Changes, and the question
// before unsaved edits would go.
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <optional>

#include "ini/ini_file.h"
#include "platform/text_codec.h"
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

std::string lineNote(size_t line) {
    return " (line " + std::to_string(line) + ")";
}

std::string characterShown(char32_t c) {
    std::string utf8;
    platform::appendUtf8(utf8, c);
    return isolatedName(utf8);
}

// The question before a save in UTF-8 instead of the file's encoding, or the refusal.
std::string hindranceText(const ini::SaveHindrance& h, platform::Encoding encoding) {
    using Kind = ini::SaveHindrance::Kind;
    const std::string name = platform::encodingName(encoding);
    switch (h.kind) {
        case Kind::Nul:
            return "An INI file cannot hold a NUL character" + lineNote(h.line) + ".";
        case Kind::NotInEncoding:
            return "The INI file's encoding (" + name + ") cannot hold \"" +
                   characterShown(h.character) + "\"" + lineNote(h.line) + ". Save it as UTF-8?";
        case Kind::ReadsOtherwise:
            return "Saved in " + name + ", the INI file would be read as " +
                   platform::encodingName(h.readAs) + " and show other text" + lineNote(h.line) +
                   ". Save it as UTF-8?";
    }
    return {};
}

// Open's work: the file read and decoded, and its text split into the view's lines.
WorkEnd readIniFile(const std::string& path, platform::Progress progress,
                    std::optional<ini::IniFile>& file, textview::TextLines& lines,
                    const std::function<bool(const char*, platform::Progress)>& stopsAt) {
    progress.begin("Reading the INI file", 0);
    if (stopsAt("Reading the INI file", progress))
        return WorkEnd::Stopped;
    std::optional<ini::IniFile::Read> watched = ini::IniFile::readWithText(path, progress);
    if (!watched)
        return WorkEnd::Stopped;
    ini::IniFile::Read& read = *watched;
    progress.begin("Loading the INI view", read.viewText.size());
    if (stopsAt("Loading the INI view", progress))
        return WorkEnd::Stopped;
    textview::TextLinesBuilder builder;
    const std::string_view text = read.viewText;
    constexpr size_t kPiece = size_t(1) << 20;
    for (size_t at = 0; at < text.size(); at += kPiece) {
        if (progress.stopRequested())
            return WorkEnd::Stopped;
        builder.append(text.substr(at, kPiece));
        progress.add(std::min(kPiece, text.size() - at));
    }
    read.viewText = {};
    lines = std::move(builder).finish();
    file = std::move(read.file);
    return WorkEnd::Done;
}

// The same name, or, in another folder, the whole path.
std::string nameBeside(const std::filesystem::path& target, const std::filesystem::path& was) {
    return target.parent_path() == was.parent_path() ? target.filename().string() : target.string();
}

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
        if (!showIniFile(path))
            return;
    } catch (const Error& e) {
        // A file that is no text is the user's to know about, not an administrator's.
        if (e.number() != kErrBadText)
            throw;
        return refuse(e.description());
    }
    enableDocumentCommands(false);
}

bool frmMain::showIniFile(const std::string& path) {
    // Read before anything changes, so that a failed read leaves the window as it was.
    std::optional<ini::IniFile> file;
    textview::TextLines lines;
    if (runLong("Open INI File", [&](platform::Progress progress) {
            return readIniFile(
                path, progress, file, lines,
                [this](const char* step, platform::Progress p) { return stopsAt(step, p); });
        }) == WorkEnd::Stopped)
        return false;
    strINIPath = path;
    shownIniPath_ = QString::fromStdString(strINIPath);
    txtINI->setText(shownIniPath_);
    // Another file's text is no step to undo back to: the view is emptied before it is filled.
    if (!isEmpty(*txtINIFile))
        txtINIFile->setText({});
    txtINIFile->adoptText(std::move(lines));
    iniFile_ = std::move(*file);
    iniTouched_ = false;
    return true;
}

void frmMain::cmdSave_Click() {
    // Telling a change on disk reads the file, and may fail as the write may.
    run("Save Changes", [this] { saveIniChanges(); });
}

bool frmMain::saveIniChanges() {
    if (strINIPath.empty())
        return false;
    // No edit comes between: the questions and the work's dialog are modal.
    std::string text = iniViewText();
    std::optional<ini::SaveEncoding> as = saveEncodingFor(text);
    if (!as || !mayOverwriteOnDisk())
        return false;
    bool saved = false;
    runReported(dialogs_, programDir_, "Save Changes", [&] {
        refuseUnreadText(txtINIFile->textLines());
        // Nothing but the work reads iniFile_ until it ends.
        saved = runLong("Save Changes", [&](platform::Progress progress) {
                    progress.begin("Saving the INI file", text.size());
                    if (stopsAt("Saving the INI file", progress))
                        return WorkEnd::Stopped;
                    iniFile_.save(strINIPath, text, *as);
                    return WorkEnd::Done;
                }) == WorkEnd::Done;
        if (saved)
            iniTouched_ = false;
    });
    return saved;
}

std::optional<ini::SaveEncoding> frmMain::saveEncodingFor(const std::string& text) {
    using Kind = ini::SaveHindrance::Kind;
    const platform::Encoding encoding = iniFile_.encoding();
    std::optional<ini::SaveHindrance> h = iniFile_.hindranceTo(text);
    if (!h)
        return ini::SaveEncoding::AsRead;
    if (h->kind == Kind::Nul) {
        dialogs_.message(hindranceText(*h, encoding));
        return std::nullopt;
    }
    if (dialogs_.ask(hindranceText(*h, encoding), {Choice::SaveAsUtf8, Choice::Cancel},
                     Choice::Cancel, Choice::Cancel) != Choice::SaveAsUtf8)
        return std::nullopt;
    // UTF-8 holds every character; only bytes that would read otherwise are left.
    if (std::optional<ini::SaveHindrance> still =
            iniFile_.hindranceTo(text, ini::SaveEncoding::Utf8)) {
        dialogs_.message("Saved as UTF-8 too, the INI file would show other text" +
                         lineNote(still->line) + ".");
        return std::nullopt;
    }
    return ini::SaveEncoding::Utf8;
}

bool frmMain::mayOverwriteOnDisk() {
    ini::DiskChange change = iniFile_.changeOnDisk(strINIPath);
    std::string question = kChangedOnDiskQuestion;
    switch (change.kind) {
        case ini::DiskChange::Kind::None:
            return true;
        case ini::DiskChange::Kind::Changed:
            break;
        case ini::DiskChange::Kind::LeadsElsewhere: {
            // Overwrite writes through the link: the question names the file that gets it.
            const std::string target = isolatedName(nameBeside(change.leadsTo, change.ledTo));
            question = "'" + isolatedName(std::filesystem::path(strINIPath).filename().string()) +
                       "' now leads to '" + target +
                       "', which another program changed. Overwrite " + target + "?";
            break;
        }
    }
    return dialogs_.ask(question, {Choice::Overwrite, Choice::Cancel}, Choice::Cancel,
                        Choice::Cancel) == Choice::Overwrite;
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

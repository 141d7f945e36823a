// Save XML File: the XML view's text, as it stands, written to a file the user chooses; and the
// question before edits of the XML view would go.
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/write_all.h"
#include "textview/view/plain_text_view.h"
#include "window/error_report.h"
#include "window/frmMain.h"
#include "window/text_view.h"

namespace velmora::window {

namespace {

constexpr const char* kDefaultExt = "xml";

// The program's directory, unless its users cannot write there, as when it is installed.
std::string saveFolder(const std::string& programDir) {
    if (::access(programDir.c_str(), W_OK) == 0)
        return programDir;
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::toNativeSeparators(documents.isEmpty() ? QDir::homePath() : documents)
        .toStdString();
}

// The view's lines ended by CR LF, then one more CR LF, written to fd as they are read from the
// view; false at a stop. Throws Error when a write fails.
bool writeFileText(const textview::TextLines& lines, int fd, const std::string& path,
                   platform::Progress progress) {
    std::string out;
    bool stopped = false;
    auto flush = [&] {
        if (!platform::writeAll(fd, out))
            throw systemError(errno, "Cannot write", path);
        out.clear();
    };
    lines.forEachUtf8Piece([&](std::string_view piece) {
        if (stopped || (stopped = progress.stopRequested()))
            return;
        for (char c : piece) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        progress.add(piece.size());
        if (out.size() >= (size_t(1) << 20))
            flush();
    });
    if (stopped)
        return false;
    refuseUnreadText(lines);
    out += "\r\n";
    flush();
    return true;
}

constexpr const char* kUnsavedXmlQuestion =
    "The XML view has changes that are not saved. Save them?";

}  // namespace

void frmMain::mnuSave_Click() {
    saveXmlFile();
}

bool frmMain::saveXmlFile() {
    bool written = false;
    run("Save XML File", [&] {
        cdlSave.flags = kFlagOverwritePrompt;
        cdlSave.cancelError = true;
        cdlSave.defaultExt = kDefaultExt;
        cdlSave.dialogTitle = "Save Document As";
        cdlSave.initDir = saveFolder(programDir_);
        cdlSave.fileName = "FileName";
        cdlSave.maxFileSize = 256;
        cdlSave.filter = "XML Document (*.xml)|*.xml";
        cdlSave.filterIndex = 0;
        cdlSave.cancelError = true;
        if (dialogs_.showSave(cdlSave) == FileDialogResult::Cancelled) {
            dialogs_.message("Save Canceled");
            return;
        }
        std::string fileName = cdlSave.fileName;
        if (cdlSave.flags & kFlagExtensionDifferent) {
            dialogs_.message(std::string("Please save the file as a .") + kDefaultExt,
                             "Extension Changed");
            return;
        }
        // Read on the worker while the modal work leaves the view unchanged.
        const textview::TextLines& lines = txtXMLFile->textLines();
        if (runLong("Save XML File", [&](platform::Progress progress) {
                progress.begin("Saving the XML file", uint64_t(lines.characterCount()));
                if (stopsAt("Saving the XML file", progress))
                    return WorkEnd::Stopped;
                // Made whole beside the file first, so that a stop leaves the file as it was.
                platform::UniqueFd content = platform::scratchFileFor(fileName);
                if (!writeFileText(lines, content.get(), fileName, progress))
                    return WorkEnd::Stopped;
                if (::lseek(content.get(), 0, SEEK_SET) != 0)
                    throw systemError(errno, "Cannot write", fileName);
                platform::saveFileFrom(fileName, content.get());
                return WorkEnd::Done;
            }) == WorkEnd::Stopped)
            return;
        markXmlShown();
        written = true;
    });
    return written;
}

void frmMain::markXmlShown() {
    xmlShown_ = txtXMLFile->textLines();
    xmlTouched_ = false;
}

bool frmMain::hasUnsavedXmlEdits() const {
    return xmlTouched_ && !sameText(xmlShown_, txtXMLFile->textLines());
}

bool frmMain::mayDropXmlEdits() {
    if (!hasUnsavedXmlEdits())
        return true;
    switch (dialogs_.ask(kUnsavedXmlQuestion, {Choice::Save, Choice::Discard, Choice::Cancel},
                         Choice::Save, Choice::Cancel)) {
        case Choice::Save:
            return saveXmlFile();
        case Choice::Discard:
            return true;
        default:
            return false;
    }
}

}  // namespace velmora::window

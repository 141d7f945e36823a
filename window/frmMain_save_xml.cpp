// Save XML File: the XML view's text, as it stands, written to a file the user chooses; and the
// question before edits of the XML view would go.
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "platform/file_writer.h"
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

// The view's lines ended by CR LF, then one more CR LF.
std::string fileText(const std::string& view) {
    std::string out;
    out.reserve(view.size() + view.size() / 32 + 2);
    for (char c : view) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    out += "\r\n";
    return out;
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
        // Copied here: the work never reads the widget.
        const std::string text = viewText(*txtXMLFile);
        if (runLong("Save XML File", [&](platform::Progress progress) {
                progress.begin("Saving the XML file", text.size());
                if (stopsAt("Saving the XML file", progress))
                    return WorkEnd::Stopped;
                platform::saveFile(fileName, fileText(text));
                return WorkEnd::Done;
            }) == WorkEnd::Stopped)
            return;
        markXmlShown(text);
        written = true;
    });
    return written;
}

void frmMain::markXmlShown(const std::string& text) {
    markXmlShown(TextStamp::of(text));
}

void frmMain::markXmlShown(TextStamp shown) {
    xmlShown_ = shown;
    xmlTouched_ = false;
}

bool frmMain::hasUnsavedXmlEdits() const {
    // Lines end as the view holds them, LF, whatever a command put there.
    return xmlTouched_ && !(TextStamp::of(viewText(*txtXMLFile)) == xmlShown_);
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

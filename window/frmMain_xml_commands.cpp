// The window's commands on the working document: Convert, Get and Set.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <vector>

#include <unistd.h>

#include "conversion/create_temp_xml.h"
#include "formatting/display_stream.h"
#include "ini/line_scan.h"
#include "textview/view/plain_text_view.h"
#include "values/modGetSetXML.h"
#include "window/error_report.h"
#include "window/frmMain.h"
#include "window/text_view.h"
#include "window/value_place.h"

namespace velmora::window {

namespace {

constexpr const char* kSelectFirstMessage =
    "Please select an INI file before attempting to convert!";
constexpr const char* kConvertUnsavedQuestion =
    "The INI file has changes that are not saved. Save them before converting?";

std::string textOf(const QLineEdit* box) {
    return box->text().toStdString();
}

// A long conversion keeps the window busy; the cursor says so.
class BusyCursor {
  public:
    // Busy, not waiting: the progress dialog's Cancel still takes a click.
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

void frmMain::cmdConvert_Click() {
    run("Convert", [this] {
        // The box must name the file that is converted: a path typed over it was never opened.
        if (txtINI->text().isEmpty() || strINIPath.empty() || txtINI->text() != shownIniPath_) {
            dialogs_.message(kSelectFirstMessage);
            return;
        }
        if (mayConvertSavedFile())
            convert();
    });
}

bool frmMain::mayConvertSavedFile() {
    // The conversion reads the file, not the view: what was typed would be missing from it.
    if (!hasUnsavedIniEdits())
        return true;
    switch (dialogs_.ask(kConvertUnsavedQuestion,
                         {Choice::Save, Choice::ConvertSaved, Choice::Cancel}, Choice::Save,
                         Choice::Cancel)) {
        case Choice::Save:
            return saveIniChanges();
        case Choice::ConvertSaved:
            return true;
        default:
            return false;
    }
}

void frmMain::convert() {
    {
        BusyCursor busy;
        conversion::TempXml made;
        std::vector<std::string> messages;
        std::optional<ViewFill::Filled> filled;
        // Read on the worker while the modal work leaves the view unchanged.
        const textview::TextLines& viewNow = txtXMLFile->textLines();
        if (runLong("Convert", [&, iniPath = strINIPath](platform::Progress progress) {
                progress.begin("Converting the INI file", 0);
                if (stopsAt("Converting the INI file", progress))
                    return WorkEnd::Stopped;
                ViewFill fill(viewNow);
                made = conversion::createTempXml(
                    iniPath, fill, programDir_,
                    [&](const std::string& m) { messages.push_back(m); }, progress);
                if (made.end != conversion::TempXmlEnd::Made)
                    return made.end == conversion::TempXmlEnd::Stopped ? WorkEnd::Stopped
                                                                       : WorkEnd::Done;
                progress.begin("Loading the XML view", 0);
                if (!stopsAt("Loading the XML view", progress)) {
                    filled = std::move(fill).finish();
                    if (!progress.stopRequested())
                        return WorkEnd::Done;
                }
                // A document of a conversion the user stopped is of no use to anyone.
                ::unlink(made.path.c_str());
                return WorkEnd::Stopped;
            }) == WorkEnd::Stopped)
            return;
        for (const std::string& m : messages) dialogs_.message(m);
        // As the conversion's own result: no working document when none was made.
        strXMLPath = made.path;
        if (made.end != conversion::TempXmlEnd::Made)
            return enableDocumentCommands(true);
        txtXMLFile->adoptText(std::move(filled->lines));
        markXmlShown();
        // A new document is read from its start.
        txtXMLFile->setCursorPosition(0, 0);
    }
    enableDocumentCommands(true);
}

void frmMain::cmdGet_Click() {
    run("Get", [this] {
        if (strXMLPath.empty())
            return;
        if (ini::trimSpaces(textOf(txtSection)).empty() || ini::trimSpaces(textOf(txtKey)).empty())
            return;
        std::string value =
            modGetSetXML::Get_XML_Value(strXMLPath, textOf(txtSection), textOf(txtKey), "");
        txtValue->setText(QString::fromStdString(value));
    });
}

void frmMain::cmdSet_Click() {
    run("Set", [this] {
        if (strXMLPath.empty())
            return;
        const std::string section = textOf(txtSection), key = textOf(txtKey),
                          value = textOf(txtValue);
        bool set = false;
        std::optional<ViewFill::Filled> filled;
        const textview::TextLines& viewNow = txtXMLFile->textLines();
        if (runLong("Set", [&, path = strXMLPath](platform::Progress progress) {
                progress.begin("Writing the value", 0);
                if (stopsAt("Writing the value", progress))
                    return WorkEnd::Stopped;
                set = modGetSetXML::Set_XML_Value(path, section, key, value, {}, progress);
                // Stopped or not found, nothing is written; a stop is the user's, and says nothing.
                if (!set)
                    return progress.stopRequested() ? WorkEnd::Stopped : WorkEnd::Done;
                // The document has the value now: the view follows it, stop or not.
                progress.begin("Reading the document", 0);
                stopsAt("Reading the document", progress);
                // Made beside the view, so that a document gone since leaves the view as it was.
                ViewFill fill(viewNow);
                // The value just changed is what the user looks for, not the first line.
                fill.lookFor(section, key);
                formatting::streamFormattedView(path, programDir_, fill,
                                                formatting::ContradictedMark::Read);
                filled = std::move(fill).finish();
                return WorkEnd::Done;
            }) == WorkEnd::Stopped)
            return;
        if (!set) {
            dialogs_.message(values::kNotSetMessage);
            return;
        }
        if (!filled)
            return;
        txtXMLFile->adoptText(std::move(filled->lines));
        markXmlShown();
        if (filled->place)
            txtXMLFile->setCursorPosition(filled->place->line, filled->place->column);
    });
}

}  // namespace velmora::window

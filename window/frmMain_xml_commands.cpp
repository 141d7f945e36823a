// The window's commands on the working document: Convert, Get and Set.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <vector>

#include <unistd.h>

#include "conversion/create_temp_xml.h"
#include "formatting/display_step.h"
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

namespace {

// Convert's work: the INI file converted into a new working document, laid out for the view.
struct Converted {
    std::string xmlPath;  // the document made; empty when it was not
    std::vector<std::string> messages;
    std::optional<ReadyText> shown;
};

}  // namespace

void frmMain::convert() {
    {
        BusyCursor busy;
        Converted made{strXMLPath, {}, {}};
        const std::optional<QString> viewNow = textBeforeChange(*txtXMLFile);
        WorkEnd end;
        try {
            end = runLong("Convert", [&, iniPath = strINIPath](platform::Progress progress) {
                progress.begin("Converting the INI file", 0);
                if (stopsAt("Converting the INI file", progress))
                    return WorkEnd::Stopped;
                DetachedXmlView view;
                made.xmlPath = velmora::conversion::Create_Temp_XML(
                    iniPath, made.xmlPath, view, programDir_,
                    [&](const std::string& m) { made.messages.push_back(m); });
                std::optional<std::string> text = view.take();
                if (!text)
                    return WorkEnd::Done;
                const uint64_t size = text->size();
                progress.begin("Loading the XML view", size);
                if (!stopsAt("Loading the XML view", progress)) {
                    made.shown = readyFor(viewNow, std::move(*text));
                    progress.add(size);
                    if (!progress.stopRequested())
                        return WorkEnd::Done;
                }
                // A document of a conversion the user stopped is of no use to anyone.
                ::unlink(made.xmlPath.c_str());
                return WorkEnd::Stopped;
            });
        } catch (...) {
            // As when the conversion ran here: a document made stays the working one.
            if (!made.xmlPath.empty())
                strXMLPath = made.xmlPath;
            throw;
        }
        if (end == WorkEnd::Stopped)
            return;
        for (const std::string& m : made.messages) dialogs_.message(m);
        strXMLPath = made.xmlPath;
        if (made.shown) {
            markXmlShown(showReady(*txtXMLFile, std::move(*made.shown)));
            // A new document is read from its start.
            txtXMLFile->setCursorPosition(0, 0);
        }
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
        std::optional<ReadyText> shown;
        std::optional<textview::TextPos> place;
        const std::optional<QString> viewNow = textBeforeChange(*txtXMLFile);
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
                // Read first, so that a document gone since leaves the view as it was.
                DetachedXmlView view;
                view.setText(velmora::formatting::viewTextOfFile(path));
                velmora::formatting::showFormattedXml(view, programDir_);
                std::optional<std::string> text = view.take();
                if (!text)
                    return WorkEnd::Done;
                // The value just changed is what the user looks for, not the first line.
                place = valuePlace(*text, section, key);
                shown = readyFor(viewNow, std::move(*text));
                return WorkEnd::Done;
            }) == WorkEnd::Stopped)
            return;
        if (!set) {
            dialogs_.message(values::kNotSetMessage);
            return;
        }
        if (!shown)
            return;
        markXmlShown(showReady(*txtXMLFile, std::move(*shown)));
        if (place)
            txtXMLFile->setCursorPosition(place->line, place->column);
    });
}

}  // namespace velmora::window

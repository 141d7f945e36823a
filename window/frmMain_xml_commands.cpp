// The window's commands on the working document: Convert, Get and Set.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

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
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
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
        PlainTextXmlView view(*txtXMLFile);
        strXMLPath = velmora::conversion::Create_Temp_XML(
            strINIPath, strXMLPath, view, programDir_,
            [this](const std::string& m) { dialogs_.message(m); });
        if (view.commit()) {
            markXmlShown(viewText(*txtXMLFile));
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
        const std::string section = textOf(txtSection), key = textOf(txtKey);
        if (!modGetSetXML::Set_XML_Value(strXMLPath, section, key, textOf(txtValue))) {
            dialogs_.message(values::kNotSetMessage);
            return;
        }
        // Read first, so that a document gone since leaves the view as it was.
        std::string text = velmora::formatting::viewTextOfFile(strXMLPath);
        PlainTextXmlView view(*txtXMLFile);
        view.setText(std::move(text));
        velmora::formatting::showFormattedXml(view, programDir_);
        std::optional<std::string> shown = view.commit();
        if (!shown)
            return;
        markXmlShown(viewText(*txtXMLFile));
        // The value just changed is what the user looks for, not the document's first line.
        if (std::optional<textview::TextPos> place = valuePlace(*shown, section, key))
            txtXMLFile->setCursorPosition(place->line, place->column);
    });
}

}  // namespace velmora::window

// The window's commands on the working document: Convert, Get and Set.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "conversion/create_temp_xml.h"
#include "formatting/display_step.h"
#include "ini/line_scan.h"
#include "values/modGetSetXML.h"
#include "window/error_report.h"
#include "window/frmMain.h"
#include "window/text_view.h"

namespace velmora::window {

namespace {

constexpr const char* kSelectFirstMessage =
    "Please select an INI file before attempting to convert!";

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
    // The box must name the file that is converted: a path typed over it was never opened.
    if (txtINI->text().isEmpty() || strINIPath.empty() || txtINI->text() != shownIniPath_) {
        dialogs_.message(kSelectFirstMessage);
        return;
    }
    {
        BusyCursor busy;
        PlainTextXmlView view(*txtXMLFile);
        strXMLPath = velmora::conversion::Create_Temp_XML(
            strINIPath, strXMLPath, view, programDir_,
            [this](const std::string& m) { dialogs_.message(m); });
        view.commit();
    }
    enableDocumentCommands(true);
}

void frmMain::cmdGet_Click() {
    if (strXMLPath.empty())
        return;
    if (ini::trimSpaces(textOf(txtSection)).empty() || ini::trimSpaces(textOf(txtKey)).empty())
        return;
    runReported(dialogs_, programDir_, "Get", [this] {
        std::string value =
            modGetSetXML::Get_XML_Value(strXMLPath, textOf(txtSection), textOf(txtKey), "");
        txtValue->setText(QString::fromStdString(value));
    });
}

void frmMain::cmdSet_Click() {
    if (strXMLPath.empty())
        return;
    runReported(dialogs_, programDir_, "Set", [this] {
        if (!modGetSetXML::Set_XML_Value(strXMLPath, textOf(txtSection), textOf(txtKey),
                                         textOf(txtValue))) {
            dialogs_.message(values::kNotSetMessage);
            return;
        }
        // Read first, so that a document gone since leaves the view as it was.
        std::string text = velmora::formatting::viewTextOfFile(strXMLPath);
        PlainTextXmlView view(*txtXMLFile);
        view.setText(std::move(text));
        velmora::formatting::showFormattedXml(view, programDir_);
        view.commit();
    });
}

}  // namespace velmora::window

// The program's one window: its controls at their fixed places, the two paths its commands
// share, and the commands themselves, one slot each.
#pragma once

#include <QMainWindow>
#include <string>

#include "platform/text_codec.h"
#include "window/dialogs.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace velmora::window {

class PlainTextView;

class frmMain : public QMainWindow {
    Q_OBJECT

  public:
    // programDir: the folder that holds the program file, without a trailing separator.
    frmMain(Dialogs& dialogs, std::string programDir, QWidget* parent = nullptr);

    // The INI file last opened; empty until an open succeeds.
    const std::string& iniPath() const { return strINIPath; }
    // The working document of the last conversion; empty until one has run.
    const std::string& xmlPath() const { return strXMLPath; }
    void setXmlPath(std::string path) { strXMLPath = std::move(path); }

    // Open INI File with the file already chosen, as when one is given at start.
    void openIniFile(const std::string& path);

  private slots:
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuExit_Click();
    void cmdSave_Click();
    void cmdConvert_Click();
    void cmdGet_Click();
    void cmdSet_Click();

  private:
    void buildControls();
    void buildMenu();
    void setFocusOrder();
    void connectCommands();

    // The INI view's text with its lines ended by LF, exactly as the user sees it.
    std::string iniViewText() const;
    void openChosenFile(const std::string& path);
    void showIniFile(const std::string& path);

    Dialogs& dialogs_;
    std::string programDir_;

    std::string strINIPath;
    std::string strXMLPath;
    platform::TextFormat iniFormat_;  // of the file in strINIPath, as it was read

    FileDialogSettings cdlOpen;
    FileDialogSettings cdlSave;

    QLabel* Label1 = nullptr;
    QLineEdit* txtINI = nullptr;
    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdConvert = nullptr;
    QGroupBox* frmINI = nullptr;
    QPushButton* cmdSave = nullptr;
    PlainTextView* txtINIFile = nullptr;
    QGroupBox* frmXML = nullptr;
    QPushButton* cmdGet = nullptr;
    QPushButton* cmdSet = nullptr;
    QLabel* lblSection = nullptr;
    QLineEdit* txtSection = nullptr;
    QLabel* lblKey = nullptr;
    QLineEdit* txtKey = nullptr;
    QLabel* lblValue = nullptr;
    QLineEdit* txtValue = nullptr;
    PlainTextView* txtXMLFile = nullptr;

    QMenu* mnuFile = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuExit = nullptr;
};

}  // namespace velmora::window

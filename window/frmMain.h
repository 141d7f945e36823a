// The program's one window: its controls at their fixed places, the two paths its commands
// share, and the commands themselves, one slot each.
#pragma once

#include <QMainWindow>
#include <functional>
#include <optional>
#include <string>

#include "ini/ini_file.h"
#include "window/dialogs.h"
#include "window/long_work.h"
#include "window/text_view.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace velmora::textview {
class PlainTextView;
}

namespace velmora::window {

using textview::PlainTextView;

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

    // Called by each command's long work between its steps, on the worker thread.
    void setWorkHook(WorkHook hook) { workHook_ = std::move(hook); }
    // Whether a command's long work is running; no other command starts meanwhile.
    bool working() const { return working_; }

    // Whether the INI view holds edits that Save Changes has not written.
    bool hasUnsavedIniEdits() const;
    // Whether the XML view differs from what the last Convert or Set showed there, or Save XML
    // File last wrote.
    bool hasUnsavedXmlEdits() const;

  private slots:
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuApply_Click();
    void mnuExit_Click();
    void cmdSave_Click();
    void cmdConvert_Click();
    void cmdGet_Click();
    void cmdSet_Click();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    // Runs a command's work inside the error report; false when it failed.
    bool run(const char* command, const std::function<void()>& work);
    // Runs a command's long work on the worker (long_work.h). The window's state is the GUI
    // thread's alone: the work gets copies of what it needs and hands its result back.
    WorkEnd runLong(const char* command, const Work& work);
    // The work's step, for the hook; true when a stop is asked and the work is to end there.
    bool stopsAt(const char* step, platform::Progress progress) const;

    void buildControls();
    void buildMenu();
    void setFocusOrder();
    void connectCommands();

    // The INI view's text with its lines ended by LF, exactly as the user sees it.
    std::string iniViewText() const;
    void openChosenFile(const std::string& path);
    // False when the user stopped it: the window is then as it was.
    bool showIniFile(const std::string& path);
    // Save Changes; false when nothing was written (no file, the user declined, or the failure
    // was reported).
    bool saveIniChanges();
    // The encoding Save Changes writes the text in, the user asked where the file's own cannot
    // give it back as shown; none when the text is not to be saved.
    std::optional<ini::SaveEncoding> saveEncodingFor(const std::string& text);
    // Whether Save Changes may write over what is on disk now, the user asked if another
    // program changed it.
    bool mayOverwriteOnDisk();
    // Asks about unsaved INI edits before they would go; false when the user keeps them.
    bool mayDropIniEdits();
    // The same for edits of the XML view, which Save XML File would save.
    bool mayDropXmlEdits();
    // Both questions, as before the window closes or another file opens.
    bool mayLeave();
    // Convert's question about unsaved INI edits; false when the user stops the conversion.
    bool mayConvertSavedFile();
    void convert();
    // Save XML File; false when nothing was written.
    bool saveXmlFile();
    // The XML view's text (as viewText gives it) is what a command put there or saved.
    void markXmlShown();
    void openDroppedFile(const std::string& path);
    // The commands that need the working document of a conversion.
    void enableDocumentCommands(bool enabled);

    Dialogs& dialogs_;
    std::string programDir_;

    std::string strINIPath;
    std::string strXMLPath;
    ini::IniFile iniFile_;          // strINIPath as it was read or last saved
    QString shownIniPath_;          // what the path box said when strINIPath was set
    bool iniTouched_ = false;       // the INI view changed since it was filled or saved
    textview::TextLines xmlShown_;  // the XML view as a command last left it, its blocks shared
    bool xmlTouched_ = false;       // the XML view changed since then

    bool working_ = false;  // a command's long work is running
    WorkHook workHook_;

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
    QAction* mnuApply = nullptr;
    QAction* mnuExit = nullptr;
};

}  // namespace velmora::window

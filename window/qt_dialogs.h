// The dialog layer on Qt: the toolkit's own file dialog and message box, the same on every
// desktop.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "window/dialogs.h"

namespace velmora::window {

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    // The window the dialogs are modal to.
    void setOwner(QWidget* owner) { owner_ = owner; }

    FileDialogResult showOpen(FileDialogSettings& settings) override;
    FileDialogResult showSave(FileDialogSettings& settings) override;

    std::unique_ptr<ProgressDialog> openProgress(const std::string& command) override;

  protected:
    void showMessage(const MessageBoxRequest& box) override;
    Choice showQuestion(const QuestionRequest& question) override;

  private:
    FileDialogResult showFileDialog(FileDialogSettings& settings, QFileDialog::AcceptMode mode);

    QPointer<QWidget> owner_;
};

// The progress dialog: what is being done above a bar, and Cancel, which Enter and Escape press
// too. It stays open until its owner lets it go, after the work has stopped.
class QtProgressDialog : public ProgressDialog {
  public:
    QtProgressDialog(QWidget* owner, const std::string& command);
    ~QtProgressDialog() override;

    void show(const ProgressShown& shown) override;
    bool cancelled() override { return cancelled_; }
    QDialog& dialog();

  private:
    class Box;
    std::unique_ptr<Box> dialog_;
    bool cancelled_ = false;
};

// The parts below are the mapping itself, open to tests.

// "Description|patterns|..." as Qt name filters, each "Description (patterns)".
QStringList qtNameFilters(const std::string& filter);

// Sets up the dialog as the settings ask.
void configureFileDialog(QFileDialog& dialog, const FileDialogSettings& settings,
                         QFileDialog::AcceptMode mode);

// The 1-based Filter entry a Qt name filter stands for; 0 when it is none of them.
int filterIndexOf(const QFileDialog& dialog, const FileDialogSettings& settings);

// A message's text as the box shows it: a bare CR, like CR LF, starts a new line.
QString displayText(const std::string& text);

}  // namespace velmora::window

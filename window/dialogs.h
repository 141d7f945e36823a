// The window's dialog layer: the file dialogs and message boxes the commands use, behind an
// interface so that tests can answer them from a script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/progress.h"

namespace velmora::window {

// The settings of one file dialog, kept between uses like the properties of a dialog control.
// A command sets what it needs; showOpen and showSave update fileName, filterIndex and flags.
struct FileDialogSettings {
    bool cancelError = false;  // kept as a command sets it; a cancel is always the result Cancelled
    std::string fileName;  // in: the name box's start (a wildcard pattern filters); out: the choice
    int filterIndex = 0;   // 1-based entry of filter; 0 means the first
    std::string filter;    // "Description|pattern;pattern|Description|pattern..."
    std::string defaultExt;   // added to a name typed without extension
    std::string dialogTitle;  // empty: the dialog's own title
    std::string initDir;      // empty: the current directory
    long flags = 0;           // kFlag... bits
    int maxFileSize = 260;    // room for the chosen name, its terminator included
};

// The failure of a file dialog whose choice does not fit its maxFileSize.
inline constexpr long kErrFileNameTooLong = 20476;

// Flags going in.
inline constexpr long kFlagOverwritePrompt = 0x2;   // ask before an existing file is replaced
inline constexpr long kFlagFileMustExist = 0x1000;  // only an existing file can be chosen
// Flags coming out.
inline constexpr long kFlagExtensionDifferent = 0x400;  // the name's extension is not DefaultExt

enum class MessageIcon { None, Critical };

struct MessageBoxRequest {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::None;
};

enum class FileDialogResult { Chosen, Cancelled };

// The buttons of a question, each captioned by its name.
enum class Choice { Save, Discard, Cancel, Overwrite, SaveAsUtf8, ConvertSaved };

struct QuestionRequest {
    std::string text;
    std::string title;
    std::vector<Choice> choices;  // the buttons, in this order
    Choice byDefault;             // Enter
    Choice onEscape;              // Escape, or the box closed
};

// What the progress dialog of a long command shows: what is being done and how far it came.
struct ProgressShown {
    std::string stage;  // empty until the work names one
    uint64_t done = 0;
    uint64_t total = 0;  // 0: not known, the bar shows only that something goes on
    platform::ProgressUnit unit = platform::ProgressUnit::Bytes;
};

// A modal progress dialog with a Cancel button, open while its owner holds it.
class ProgressDialog {
  public:
    virtual ~ProgressDialog() = default;
    virtual void show(const ProgressShown& shown) = 0;
    // Whether the user asked to cancel (Cancel, Escape, Enter, or the dialog closed).
    virtual bool cancelled() = 0;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows the dialog modally. On a cancel fileName stays as it was and Cancelled is returned.
    // A choice longer than maxFileSize allows throws kErrFileNameTooLong.
    virtual FileDialogResult showOpen(FileDialogSettings& settings) = 0;
    virtual FileDialogResult showSave(FileDialogSettings& settings) = 0;

    // A modal message box with an OK button only; an empty title means the application's title.
    void message(const std::string& text, const std::string& title = {},
                 MessageIcon icon = MessageIcon::None);

    // A modal question under the application's title; the button chosen.
    Choice ask(const std::string& text, std::vector<Choice> choices, Choice byDefault,
               Choice onEscape);

    // Opens the progress dialog of a long command, under the command's name as its title.
    virtual std::unique_ptr<ProgressDialog> openProgress(const std::string& command) = 0;

  protected:
    virtual void showMessage(const MessageBoxRequest& box) = 0;
    virtual Choice showQuestion(const QuestionRequest& question) = 0;
};

// The text of the button that answers a question with this choice.
std::string buttonLabel(Choice choice);

// "Reading: 12.5 of 100.0 MB", as the progress dialog says how far the work came.
std::string progressText(const ProgressShown& shown);

// A path or name as it stands in a message: escaped so that it adds no line and turns no text
// around, and isolated from the text about it.
std::string isolatedName(std::string_view name);

// What every implementation does when the user chose a name: DefaultExt added to a name without
// extension, the length checked, fileName and the extension flag updated.
void acceptFileName(FileDialogSettings& settings, std::string chosen);

}  // namespace velmora::window

// A dialog layer for tests: file dialogs answered from a script, message boxes recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "window/dialogs.h"

namespace velmora::test {

class ScriptedDialogs : public window::Dialogs {
  public:
    // The user's answer to the next file dialog: a name chosen, or Cancel.
    struct Answer {
        bool cancel = true;
        std::string fileName;
    };
    static Answer choose(std::string name) { return Answer{false, std::move(name)}; }
    static Answer cancel() { return Answer{}; }

    std::deque<Answer> answers;                     // taken in turn; Cancel when none is left
    std::vector<window::FileDialogSettings> shown;  // each dialog's settings as it opened
    std::vector<window::MessageBoxRequest> messages;

    void showOpen(window::FileDialogSettings& settings) override { answer(settings); }
    void showSave(window::FileDialogSettings& settings) override { answer(settings); }

  protected:
    void showMessage(const window::MessageBoxRequest& box) override { messages.push_back(box); }

  private:
    void answer(window::FileDialogSettings& settings) {
        shown.push_back(settings);
        Answer a = answers.empty() ? Answer{} : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (!a.cancel) {
            window::acceptFileName(settings, a.fileName);
        } else if (settings.CancelError) {
            throw window::dialogCancelled();
        }
    }
};

}  // namespace velmora::test

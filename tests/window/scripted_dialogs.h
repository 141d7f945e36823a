// A dialog layer for tests: file dialogs and questions answered from a script, message boxes
// recorded.
#pragma once

#include <deque>
#include <functional>
#include <memory>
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
    std::deque<window::Choice> choices;  // taken in turn; the Escape button when none is left
    std::vector<window::QuestionRequest> questions;

    // Each progress dialog opened: its command, and what it showed.
    struct Progress {
        std::string command;
        std::vector<window::ProgressShown> shown;
    };
    std::vector<Progress> progress;
    // Whether the user cancels, asked each time a progress dialog shows how far the work came;
    // by default never.
    std::function<bool(const window::ProgressShown&)> cancelWhen;

    std::unique_ptr<window::ProgressDialog> openProgress(const std::string& command) override {
        progress.push_back({command, {}});
        return std::make_unique<ScriptedProgress>(*this, progress.size() - 1);
    }

    window::FileDialogResult showOpen(window::FileDialogSettings& settings) override {
        return answer(settings);
    }
    window::FileDialogResult showSave(window::FileDialogSettings& settings) override {
        return answer(settings);
    }

  protected:
    void showMessage(const window::MessageBoxRequest& box) override { messages.push_back(box); }
    window::Choice showQuestion(const window::QuestionRequest& question) override {
        questions.push_back(question);
        if (choices.empty())
            return question.onEscape;
        window::Choice c = choices.front();
        choices.pop_front();
        return c;
    }

  private:
    class ScriptedProgress : public window::ProgressDialog {
      public:
        ScriptedProgress(ScriptedDialogs& owner, size_t index) : owner_(owner), index_(index) {}
        void show(const window::ProgressShown& shown) override {
            owner_.progress[index_].shown.push_back(shown);
            cancelled_ = cancelled_ || (owner_.cancelWhen && owner_.cancelWhen(shown));
        }
        bool cancelled() override { return cancelled_; }

      private:
        ScriptedDialogs& owner_;
        size_t index_;
        bool cancelled_ = false;
    };

    window::FileDialogResult answer(window::FileDialogSettings& settings) {
        shown.push_back(settings);
        Answer a = answers.empty() ? Answer{} : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (!a.cancel) {
            window::acceptFileName(settings, a.fileName);
            return window::FileDialogResult::Chosen;
        }
        return window::FileDialogResult::Cancelled;
    }
};

// A plain name as a message shows it: isolated from the text around it.
inline std::string isolated(const std::string& name) {
    return "\xE2\x81\xA8" + name + "\xE2\x81\xA9";
}

}  // namespace velmora::test

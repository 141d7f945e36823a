// The undo history of a text view: each step the text removed and inserted at one place, with
// the selection before and after, so that undo puts the cursor back where it was.
#pragma once

#include <QString>
#include <vector>

#include "textview/buffer/text_lines.h"

namespace velmora::textview {

struct Selection {
    TextPos anchor;
    TextPos cursor;
};

// Typing, and Backspace or Delete pressed again and again, join the step before them.
enum class EditKind { Typing, Backspace, Delete, Other };

struct Edit {
    TextPos at;
    QString removed;   // line breaks as LF
    QString inserted;  // line breaks as LF
    Selection before;
    Selection after;
    EditKind kind = EditKind::Other;
    // Taken back and taken again together with the edit before it, as one step.
    bool withPrevious = false;
};

class EditHistory {
  public:
    void record(Edit edit);
    // The next edit starts a step of its own, as after the cursor was moved.
    void breakMerging() { mergeable_ = false; }
    void clear();

    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < steps_.size(); }
    // The step to take back or to take again; null when there is none.
    const Edit* undo();
    const Edit* redo();
    // Whether the edit redo would give next belongs to the step last redone.
    bool redoContinues() const { return canRedo() && steps_[done_].withPrevious; }

  private:
    bool merge(const Edit& edit);

    std::vector<Edit> steps_;
    size_t done_ = 0;  // steps_[0, done_) are in the text
    bool mergeable_ = false;
};

}  // namespace velmora::textview

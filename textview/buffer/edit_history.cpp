/*
 * Keeps the edits in one list split by done_: those before it are in the text, those after it can
 * be redone. undo() and redo() move done_ by one, and record() drops the part after it before
 * adding. Touching edits of the same kind grow one step until undo(), redo(), clear() or
 * breakMerging() ends the run.
 */
#include "textview/buffer/edit_history.h"

namespace velmora::textview {

void EditHistory::record(Edit edit) {
    steps_.resize(done_);
    if (!(mergeable_ && merge(edit))) {
        steps_.push_back(std::move(edit));
        done_ = steps_.size();
    }
    mergeable_ = steps_.back().kind != EditKind::Other;
}

bool EditHistory::merge(const Edit& edit) {
    if (steps_.empty() || steps_.back().kind != edit.kind)
        return false;
    Edit& last = steps_.back();
    switch (edit.kind) {
        case EditKind::Typing:
            if (!edit.removed.isEmpty() || edit.at != endOf(last.at, last.inserted))
                return false;
            last.inserted += edit.inserted;
            break;
        case EditKind::Backspace:
            // Backspace moves left: after "c" went at column 2, "b" at 1 ends there, giving "bc"
            // at 1.
            if (!edit.inserted.isEmpty() || endOf(edit.at, edit.removed) != last.at)
                return false;
            last.removed.prepend(edit.removed);
            last.at = edit.at;
            break;
        case EditKind::Delete:
            if (!edit.inserted.isEmpty() || edit.at != last.at)
                return false;
            last.removed += edit.removed;
            break;
        case EditKind::Other:
            return false;
    }
    // last.before stays, so undo goes back to before the first key.
    last.after = edit.after;
    return true;
}

void EditHistory::clear() {
    steps_.clear();
    done_ = 0;
    mergeable_ = false;
}

const Edit* EditHistory::undo() {
    mergeable_ = false;
    return canUndo() ? &steps_[--done_] : nullptr;
}

const Edit* EditHistory::redo() {
    mergeable_ = false;
    return canRedo() ? &steps_[done_++] : nullptr;
}

}  // namespace velmora::textview

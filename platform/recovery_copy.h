// The old content of a file that is rewritten in place, kept in a copy on disk until the new
// content is written whole and synced, so that neither a program killed halfway nor a power cut
// loses it; and the refusal to save such a file again while a copy of it is left.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/save_guard.h"
#include "platform/save_steps.h"
#include "platform/unique_fd.h"

namespace velmora::platform::save {

class RecoveryCopy {
  public:
    // A whole copy of the old content of the file open at fd, synced with its name: beside the
    // file where its folder takes one, else in a folder of the user's own (the cache folder, the
    // runtime folder, the user's folder in the temporary directory). Readable by the saving user
    // alone, and named after the file so that its next save finds it. Throws the save's Error,
    // with the file untouched, when no copy can be made, also when the file cannot be read.
    static RecoveryCopy make(int fd, const struct stat& st, const Location* loc,
                             const std::string& path, SaveGuard& guard);

    RecoveryCopy(RecoveryCopy&& o) noexcept;
    RecoveryCopy& operator=(RecoveryCopy&&) = delete;
    ~RecoveryCopy();  // neither removed nor kept: kept, as the file may have been touched

    int fd() const { return fd_.get(); }  // read from offset 0
    off_t size() const { return size_; }
    const std::string& shownPath() const { return shown_; }  // as messages name it

    void remove();  // the new content is whole and synced: the copy goes
    void keep();    // left for the user, whom the message tells where it is

  private:
    explicit RecoveryCopy(SaveGuard& guard) : guard_(&guard) {}
    // The copy made in dir; nothing, with errno set, when that folder takes none.
    static std::optional<RecoveryCopy> writeAt(UniqueFd dir, const std::string& name,
                                               const std::string& shown, int reading,
                                               SaveGuard& guard);
    void track();
    void untrack();

    SaveGuard* guard_;
    UniqueFd dir_;
    std::string name_;
    std::string shown_;
    UniqueFd fd_;
    off_t size_ = 0;
    bool tracked_ = false;
};

// Before a save of the file open at fd: throws an Error naming a copy that an earlier save of it
// left, which ended during its rewriting in place (the caller holds the file's lock, so no save
// of it is running); removes one left unfinished, before the file was touched.
void refuseAfterUnfinishedSave(int fd, const struct stat& st, const Location* loc,
                               const std::string& path);

}  // namespace velmora::platform::save

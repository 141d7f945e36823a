// The one writer of the program's files. The kernel opens the target, as for a shell
// redirection, so that permissions and link protections apply; then a regular file is replaced
// whole, with its owner, mode, access list and attributes, or, where a replacement would change
// what the user has, rewritten in place while a recovery copy of its old content is on disk; a
// pipe or device is written as it stands. A regular file is locked (exclusive flock) for the
// whole save, so that readers and other writers that lock it never see it half written. No
// temporary file outlives a save ended by a signal; one left by a kill at the rename is removed
// by the next save in that folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace velmora::platform {

struct SaveOptions {
    SaveOptions() = default;
    explicit SaveOptions(const FileLock& lock) : held(&lock) {}
    explicit SaveOptions(LockWait lockWait) : wait(std::move(lockWait)) {}

    // The caller's own exclusive lock of the target, taken before it read what it writes back;
    // the writer checks that it is the file it opened and takes no second one, which would wait
    // for the first.
    const FileLock* held = nullptr;
    // Else the writer locks the file itself, waiting so long.
    LockWait wait;
    // The old file kept under its name and this suffix, an older one there replaced: the old
    // inode itself where the file is replaced, a copy where it is rewritten in place. A backup
    // that cannot be made fails the save with the file untouched. None for a file made new.
    std::optional<std::string> backup;
};

// Writes the bytes to path. Throws Error (errno) on failure; the message says when the failure
// may have left the file damaged, otherwise the file is as it was. A lock not granted in time
// is the Error of LockWaiter::lock, with the file untouched; a file system that keeps no locks
// is written without one.
void saveFile(const std::string& path, std::string_view bytes, const SaveOptions& options = {});

// The same, for content produced in pieces: write(fd) writes all of it to fd (not the target
// itself, perhaps) and returns false on failure with errno set. It runs under the lock.
void saveFileWith(const std::string& path, const std::function<bool(int fd)>& write,
                  const SaveOptions& options = {});

// The same, for content already whole in the file open at content, from its start. An unnamed
// file on the target's file system (scratchFileFor) may itself become the file, its content not
// copied: it must hold the content and nothing more, and is not to be written after.
void saveFileFrom(const std::string& path, int content, const SaveOptions& options = {});

// For an edit that holds the file's exclusive lock and may find nothing to write: throws the
// Error a save would when an earlier save of the file ended while rewriting it in place, so that
// a file perhaps torn is never taken for one that needs no change.
void refuseUnfinishedSave(const FileLock& lock, const std::string& path);

// A file in memory, for content made before it is saved. Throws Error when none can be made.
UniqueFd memoryFile();

// An unnamed file for content made before it is saved to path: on the disk of path's folder
// where that folder takes one, so that a large document is not held in memory; else in memory.
UniqueFd scratchFileFor(const std::string& path);
// The same for output bound for path: beside a file; in the temporary folder for a device such
// as /dev/stdout, or for output that has no path.
UniqueFd scratchFileForOutput(const std::optional<std::string>& path);

}  // namespace velmora::platform

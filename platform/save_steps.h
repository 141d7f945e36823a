// The steps of a save, for the writer's own files: where the opened file lies, its replacement
// by a new file beside it, and its rewriting in place.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/save_guard.h"
#include "platform/unique_fd.h"

namespace velmora::platform::save {

using Producer = std::function<bool(int fd)>;

constexpr int kTempSlot = 0;     // the new file beside the target
constexpr int kCreatedSlot = 1;  // a target that did not exist before this save
constexpr int kCopySlot = 2;     // the copy of the old content during a rewrite in place
constexpr int kBackupSlot = 3;   // the backup, under a new name until it is whole

// Throws the Error of a failed write to path, with what it left behind when that is known.
[[noreturn]] void fail(int err, const std::string& path, const std::string& aftermath = {});

// Throws the Error of a save that found another file under path than the one it began with.
[[noreturn]] void failReplacedMeanwhile(const std::string& path);

// Whether two stats are of one file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies everything of from, from its start, to to at offset 0; false with errno set.
bool copyAll(int from, int to);

// Whether a file made without a name (O_TMPFILE) can be given one later: through /proc.
bool unnamedFilesCanBeNamed();

// Where an opened file lies: its folder and its name there.
struct Location {
    UniqueFd dir;
    std::string name;
};

// The location of the file open at fd, checked to be this very file; nothing when it cannot be
// told (no /proc and a link, a file renamed or removed meanwhile).
std::optional<Location> locate(int fd, const struct stat& st, const std::string& path);

enum class Replaced { Done, NotPossible };

// How the old file is kept as a backup: its inode linked under the backup's name (a copy where
// the folder takes no link of it), or a copy of its content.
enum class BackupKind { Link, Copy };

// The old file kept under its name (beside it; the path's where its folder is not known) and
// suffix, by a new name renamed over the backup's, so that an older backup is replaced at once
// and none is ever seen half written. Throws the save's Error, the file untouched, on failure.
void keepBackup(int fd, const struct stat& st, const Location* loc, const std::string& path,
                const std::string& suffix, BackupKind kind, SaveGuard& guard);

// The new content in a new file beside the target, with the target's owner, group, mode, access
// list and extended attributes, renamed over it. NotPossible, with nothing left behind and
// nothing written, where the folder takes no new file or the owner or group cannot be kept.
// Where the attributes cannot be carried over or the rename is refused (a file mounted over
// another, an odd file system), the content made is written in place instead.
// adoptable: an unnamed file holding the whole new content, which becomes the new file itself
// where it lies on the target's file system, rather than being copied; -1 when there is none.
Replaced replaceBeside(int fd, const struct stat& st, const Location& loc, const std::string& path,
                       const Producer& write, SaveGuard& guard,
                       const std::optional<std::string>& backup = std::nullopt, int adoptable = -1);

// The file rewritten through the descriptor the kernel gave: its links, owner and attributes
// stay. The new content is complete before the first byte of the file is touched, the old one
// is kept in a copy on disk until the new one is written whole and synced, and it is put back
// when the new one cannot be written. loc may be null (the file's folder is not known).
void rewriteInPlace(int fd, const struct stat& st, const Location* loc, const std::string& path,
                    const Producer& write, SaveGuard& guard,
                    const std::optional<std::string>& backup = std::nullopt);

// The same, with the new content already whole in the file open at content.
void rewriteFrom(int fd, const struct stat& st, const Location* loc, const std::string& path,
                 int content, SaveGuard& guard,
                 const std::optional<std::string>& backup = std::nullopt);

}  // namespace velmora::platform::save

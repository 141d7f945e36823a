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

// Throws the Error of a failed write to path, with what it left behind when that is known.
[[noreturn]] void fail(int err, const std::string& path, const std::string& aftermath = {});

// Where an opened file lies: its folder and its name there.
struct Location {
    UniqueFd dir;
    std::string name;
};

// The location of the file open at fd, checked to be this very file; nothing when it cannot be
// told (no /proc and a link, a file renamed or removed meanwhile).
std::optional<Location> locate(int fd, const struct stat& st, const std::string& path);

enum class Replaced { Done, NotPossible };

// The new content in a new file beside the target, renamed over it. NotPossible, with nothing
// left behind, where that would change what the user has: the owner, the group or an access
// list cannot be kept, or the folder takes no new file.
Replaced replaceBeside(int fd, const struct stat& st, const Location& loc, const std::string& path,
                       const Producer& write, SaveGuard& guard);

// The file rewritten through the descriptor the kernel gave: its links, owner and access list
// stay. The new content is complete before the first byte of the file is touched, and the old
// one is put back when the new one cannot be written whole.
void rewriteInPlace(int fd, const struct stat& st, const std::string& path, const Producer& write,
                    SaveGuard& guard);

}  // namespace velmora::platform::save

// What a file carries besides its content and owner, for a new file that replaces it: its mode,
// its access list and its other extended attributes, copied raw so that exactly the same users
// may read it.
#pragma once

#include <sys/types.h>

namespace velmora::platform::save {

// Removes the access list that a new file took from its folder's default list, so that the file
// is no wider open than its mode. False, with errno set, when it cannot.
bool dropInheritedAccessList(int fd);

// Sets on the file open at to every extended attribute of the one open at from (the access list
// among them, as it is stored), then the mode, so that mode, set-id bits and the list's mask end
// as they are on from. Meant for a file whose content is written and whose owner is set, as both
// clear set-id bits and capabilities. False, with errno set, when one cannot be read or set: to
// would lose it.
bool copyAttributes(int from, int to, mode_t mode);

}  // namespace velmora::platform::save

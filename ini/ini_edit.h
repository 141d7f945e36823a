// Values read and changed straight in an INI file, by the rules the converter reads it with: the
// first section of a name, the first key of a name in it. Only the bytes of the values asked for
// change; every other byte stays, and a file in which nothing changes is not written.
#pragma once

#include <string>
#include <vector>

#include "ini/edit_outcome.h"
#include "platform/file_lock.h"

namespace velmora::ini {

struct ValueEdit {
    std::string section;
    std::string key;
    std::string value;
};

// The value of the first key named key in the first section named section, as the converted
// document holds it; none when either is not there. Throws Error when the file cannot be read
// or is no text file, or its lock is held past wait.
std::optional<std::string> iniGet(const std::string& path, const std::string& section,
                                  const std::string& key, const platform::LockWait& wait = {});

// Makes each value the value of its key, all or none, in one write through the one file writer
// under the file's lock; a later edit of the same key wins. A key or section that is not there
// is NotFound unless entries says Added: then it is added after the last entry of the first
// section so named, or in a new section at the file's end. Throws Error as iniGet does and as
// the writer does.
EditOutcome iniSet(const std::string& path, const std::vector<ValueEdit>& edits,
                   NewEntries entries = NewEntries::Refused, const platform::LockWait& wait = {},
                   const EditWrite& write = {});

}  // namespace velmora::ini

// The values of a section-list document written back into the INI file it was converted from:
// the n-th Section is the file's n-th section and its k-th Key the section's k-th entry, and
// only the bytes of values that differ change. Both are read once, in step, never held whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/refusal.h"
#include "ini/edit_outcome.h"
#include "ini/patch.h"
#include "platform/file_lock.h"
#include "platform/text_codec.h"

namespace velmora::conversion {

struct ApplyOutcome {
    ini::EditOutcome edit;
    // The document is there but is no document Velmora reads: nothing written.
    std::optional<xml::Refusal> refusal;
};

// Applies the document at xmlPath to the INI file at iniPath, which is written through the one
// file writer holding its lock, while a shared lock keeps the document as read. Throws Error when
// a file cannot be read or written, is not a regular file, or its lock is held past wait.
ApplyOutcome applyToIniFile(const std::string& xmlPath, const std::string& iniPath,
                            ini::NewEntries entries = ini::NewEntries::Refused,
                            const platform::LockWait& wait = {}, const ini::EditWrite& write = {});

// A change of a text: length bytes from offset (of the text given) become text.
using TextPatch = ini::Patch;

struct TextApply {
    ApplyOutcome outcome;
    std::vector<TextPatch> patches;  // Written: in order, none overlapping
};

// The same for an INI text held in memory (UTF-8, as a view shows it), which is not written: the
// patches say what changes. encoding is the one the text will be saved in, so that a value it
// cannot hold is refused.
TextApply applyToIniText(const std::string& xmlPath, std::string_view text,
                         platform::Encoding encoding,
                         ini::NewEntries entries = ini::NewEntries::Refused,
                         const platform::LockWait& wait = {});

}  // namespace velmora::conversion

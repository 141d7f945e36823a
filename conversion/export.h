// A section-list document's sections and keys written out for other tools, in one streaming
// pass over the document: as JSON, as INI text, or as tab-separated lines for sort and diff.
#pragma once

#include <optional>
#include <string>

#include "document/refusal.h"
#include "platform/file_lock.h"

namespace velmora::conversion {

enum class ExportForm {
    Json,   // {"sections": [{"name": ..., "keys": [{"name": ..., "value": ...}]}]}
    Ini,    // "[Name]" then "Name=Value" lines, LF
    Lines,  // SECTION TAB KEY TAB VALUE, with tab, CR, LF and backslash escaped
};

struct ExportOutcome {
    // The document is there but is no section-list document Velmora reads: nothing written.
    std::optional<xml::Refusal> refusal;
    // A name or value that INI text cannot give back as it stands: nothing written.
    std::optional<std::string> unwritable;
};

// Writes the document at xmlPath, read under a shared lock, to outPath through the one file
// writer, whole or not at all: the output is made in an unnamed file first. Throws Error when a
// file cannot be read or written or its lock is held past wait.
ExportOutcome exportDocument(const std::string& xmlPath, ExportForm form,
                             const std::string& outPath, const platform::LockWait& wait = {});

}  // namespace velmora::conversion

// What an edit of an INI file came to, for the commands that edit one: written, or why not.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::ini {

// Whether an edit may add keys and sections that the file does not have.
enum class NewEntries { Refused, Added };

enum class EditEnd {
    Written,    // the file holds the new values
    Unchanged,  // every value was already so: the file was not written
    NotFound,   // a section or key asked for is not there: nothing written
    Mismatch,   // the document's sections and keys are not the file's: nothing written
    Refused,    // a value or name the file cannot hold as given: nothing written
};

struct EditOutcome {
    EditEnd end = EditEnd::Unchanged;
    // For the user, one a line: NotFound, each section or key not there; Mismatch, the first
    // differences in file order; Refused, what cannot be written and why.
    std::vector<std::string> reasons;
};

class ByteSource;

// Where an edit's new content goes: saved, the old file kept under its name and backup when
// that is given (platform::SaveOptions::backup); or, with preview, shown the old bytes and the
// new ones, and nothing is written. preview is not called for an edit that changes nothing.
struct EditWrite {
    std::optional<std::string> backup;
    std::function<void(const ByteSource& before, const ByteSource& after)> preview;
};

// The most differences a Mismatch lists; when there are more, its last reason says so.
inline constexpr size_t kListedDifferences = 5;

}  // namespace velmora::ini

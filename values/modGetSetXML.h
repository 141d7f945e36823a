// Reading and changing one value of a section-list document file, by section name and key name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/refusal.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/progress.h"

namespace modGetSetXML {

// The Value of the first Key named strKey in the first Section named strSection; strDefault when
// there is none or it is empty. Names are compared exactly. A file that is missing, or that is no
// document Velmora reads, holds no value and is no failure. Other failures throw velmora::Error
// with the source "Get_XML_Value", a lock that another program holds past wait among them.
std::string Get_XML_Value(const std::string& strPath, const std::string& strSection,
                          const std::string& strKey, const std::string& strDefault = "",
                          const velmora::platform::LockWait& wait = {});

// Makes strValue the text of that Value and saves the document back to strPath; true when done.
// When the key is not found the file is not written at all. Failures throw velmora::Error with
// the source "Set_XML_Value". The progress counts the bytes of the document read; a stop asked
// of it leaves the document as it is and gives false (velmora::values::setValueWatched tells a
// stop from a key not found).
bool Set_XML_Value(const std::string& strPath, const std::string& strSection,
                   const std::string& strKey, const std::string& strValue,
                   const velmora::platform::LockWait& wait = {},
                   velmora::platform::Progress progress = {});

// Whether the module's document is held; it is only during a call.
bool documentHeld();

}  // namespace modGetSetXML

namespace velmora::values {

// What a get found. A document that is there but is not one Velmora reads holds no value; the
// refusal says why. A file that is not there holds none either: missing is the failure to open
// it, which the window does not report and the command line does.
struct GetResult {
    std::string value;  // the Value's text; empty when there is none
    std::optional<xml::Refusal> refusal;
    bool found = false;  // there is such a Value, empty or not
    std::optional<Error> missing;
};

struct SetResult {
    bool set = false;  // the value replaced and the document saved
    std::optional<xml::Refusal> refusal;
    std::optional<Error> missing;  // as a get's
};

struct ValueChange {
    std::string section;
    std::string key;
    std::string value;
};

enum class SetEnd {
    Written,    // the document holds the new values
    Unchanged,  // it held them already, byte for byte: not written
    NoFile,     // there is no file at the path: nothing written
    NotFound,   // a Value asked for is not there: nothing written
    Refused,    // the file is no document Velmora reads: nothing written
    Stopped,    // a stop was asked before the save: nothing written
};

struct SetOutcome {
    SetEnd end = SetEnd::NoFile;
    std::vector<size_t> missing;  // NotFound: the changes whose Value is not there, by index
    std::optional<xml::Refusal> refusal;
    std::optional<Error> noFile;  // NoFile: the failure to open it, as a get's
};

struct SetOptions {
    platform::LockWait wait;
    // The old document kept under its name and this suffix (platform::SaveOptions::backup).
    std::optional<std::string> backup;
    // When given, the save's place: shown the locked document and the new one, each open at its
    // start, and nothing is written. Not called when nothing would change.
    std::function<void(int before, int after)> preview;
};

// Makes each value the text of its Value, all or none, in one save under one lock: each the
// Value of the first Key so named in the first Section so named, as Set_XML_Value finds it; a
// later change of the same key wins. A document that would stay byte for byte as it is is not
// written. Failures throw velmora::Error with the source "Set_XML_Value". The progress counts
// the bytes of the document read ("Setting the value"); a stop asked of it before the save
// begins ends the set as Stopped, within a few kilobytes read or a few megabytes copied.
SetOutcome setValues(const std::string& path, const std::vector<ValueChange>& changes,
                     const SetOptions& options = {}, platform::Progress progress = {});

// Set_XML_Value, watched: its one change as setValues makes it.
SetOutcome setValueWatched(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value,
                           platform::Progress progress, const platform::LockWait& wait = {});

// What the window and velmora-cli say when a set found no value to change.
inline constexpr const char* kNotSetMessage =
    "Could not set the requested value.  Please make sure the section and key are correct.";

// Get_XML_Value and Set_XML_Value with the reason a document was refused: they read, lock, answer
// and fail as those do, under the same names.
GetResult getValue(const std::string& path, const std::string& section, const std::string& key,
                   const platform::LockWait& wait = {});
SetResult setValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, const platform::LockWait& wait = {});

}  // namespace velmora::values

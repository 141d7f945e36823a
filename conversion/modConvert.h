// The converter: one INI file to its section-list document, saved at a given path.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/progress.h"

namespace modConvert {

// How a watched conversion ended.
enum class ConvertEnd { Saved, Failed, Stopped };

struct ConvertResult {
    ConvertEnd end = ConvertEnd::Saved;
    std::optional<velmora::Error> error;  // why it Failed
};

// The conversion, watched: the progress sees the bytes of the INI file read, once as the file is
// read and once as the document is written, and may ask it to stop. A failure or a stop leaves
// nothing at xmlPath that was not there before (a pipe or device keeps what was written to it).
// The INI file is read under a shared lock and the document saved under an exclusive one, each
// waited for as wait says.
ConvertResult convertWatched(const std::string& iniPath, const std::string& xmlPath,
                             const velmora::platform::LockWait& wait = {},
                             velmora::platform::Progress progress = {});

// The conversion: nothing when the document was saved, else the Error that says why it could not
// be made.
std::optional<velmora::Error> Convert_INI_To_XML(const std::string& iniPath,
                                                 const std::string& xmlPath,
                                                 const velmora::platform::LockWait& wait = {});

}  // namespace modConvert

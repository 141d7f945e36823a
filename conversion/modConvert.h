// The converter: one INI file to its section-list document, saved at a given path.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file_lock.h"

namespace modConvert {

// The conversion: nothing when the document was saved, else the Error that says why it could not
// be made; a failure leaves nothing at xmlPath that was not there before. The INI file is read
// under a shared lock and the document saved under an exclusive one, each waited for as wait
// says.
std::optional<velmora::Error> Convert_INI_To_XML(const std::string& iniPath,
                                                 const std::string& xmlPath,
                                                 const velmora::platform::LockWait& wait = {});

}  // namespace modConvert

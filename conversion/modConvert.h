// The converter: one INI file to its section-list document, saved at a given path.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file_lock.h"

namespace modConvert {

// The conversion, with its failure as the Error that says what it was; nothing when the document
// was saved. The INI file is read under a shared lock and the document saved under an exclusive
// one, each waited for as wait says.
std::optional<velmora::Error> convertIniToXml(const std::string& iniPath,
                                              const std::string& xmlPath,
                                              const velmora::platform::LockWait& wait = {});

// Returns true when the document could not be made (the reason then goes to *reason) and false
// when it was saved. A failure leaves nothing at xmlPath that was not there before.
bool Convert_INI_To_XML(const std::string& iniPath, const std::string& xmlPath,
                        std::string* reason = nullptr,
                        const velmora::platform::LockWait& wait = {});

}  // namespace modConvert

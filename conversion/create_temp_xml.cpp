#include "conversion/create_temp_xml.h"

#include <unistd.h>

#include <new>

#include "conversion/modConvert.h"
#include "formatting/display_step.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/temp_file.h"

namespace velmora::conversion {

namespace {

namespace platform = velmora::platform;

// The fixed message, with the reason beneath it so that the user can act on it.
std::string notCreated(const std::string& reason) {
    return reason.empty() ? kNotCreatedMessage : std::string(kNotCreatedMessage) + "\n\n" + reason;
}

// The converted document's text as the view shows it before formatting; throws on failure.
std::string convertInto(const std::string& iniPath, const std::string& tempPath) {
    platform::saveFile(tempPath, " \r\n");
    if (std::optional<velmora::Error> failure = modConvert::Convert_INI_To_XML(iniPath, tempPath))
        throw *failure;
    return formatting::viewTextOfFile(tempPath);
}

}  // namespace

std::string Create_Temp_XML(const std::string& strINIPath, std::string& strXMLPath,
                            formatting::XmlView& view, const std::string& programDir,
                            const ShowMessage& showMessage) {
    std::optional<std::string> made =
        platform::createTemporaryFile(platform::temporaryDirectory(), "XML");
    if (!made) {
        showMessage(kNoTempFileMessage);
        return {};
    }
    const std::string& tempPath = *made;
    std::string text;
    try {
        text = convertInto(strINIPath, tempPath);
    } catch (const velmora::Error& e) {
        // A file that never became a working document is of no use to anyone.
        ::unlink(tempPath.c_str());
        // Running out of memory is no fault of the INI file: the caller reports it.
        if (e.number() == velmora::kErrOutOfMemory)
            throw;
        showMessage(notCreated(e.description()));
        return {};
    } catch (const std::bad_alloc&) {
        ::unlink(tempPath.c_str());
        throw;
    }
    view.setText(std::move(text));
    strXMLPath = tempPath;
    formatting::showFormattedXml(view, programDir);
    return tempPath;
}

}  // namespace velmora::conversion

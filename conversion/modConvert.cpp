#include "conversion/modConvert.h"

#include <cerrno>
#include <optional>
#include <string>

#include "conversion/ini_survey.h"
#include "conversion/section_list_writer.h"
#include "ini/ini_source.h"
#include "ini/section_scan.h"
#include "platform/error.h"
#include "platform/file_writer.h"

namespace modConvert {

namespace {

using velmora::Error;
using velmora::conversion::ByteOut;
using velmora::conversion::SectionListWriter;
using velmora::conversion::Survey;
using velmora::conversion::WriteFailed;

// Two passes over the INI file, which is never held whole: the first counts what the document
// holds and finds every reason to refuse it before a byte is written, the second writes it, since
// each Count comes before what it counts.
void convert(const std::string& iniPath, const std::string& xmlPath,
             const velmora::platform::LockWait& wait) {
    // The path exactly as given: spaces around it belong to the name.
    velmora::ini::IniSource source(iniPath, wait);
    const Survey survey = velmora::conversion::surveyIni(source);
    auto write = [&](int fd) {
        try {
            ByteOut out(fd);
            SectionListWriter writer(survey, out);
            velmora::ini::scanSections(source, survey.encoding, writer, false);
            writer.finish();
        } catch (const WriteFailed& w) {
            errno = w.error;
            return false;
        }
        if (source.changed())
            throw velmora::conversion::changedMeanwhile();
        return true;
    };
    velmora::platform::saveFileWith(xmlPath, write, velmora::platform::SaveOptions(wait));
}

}  // namespace

std::optional<Error> Convert_INI_To_XML(const std::string& iniPath, const std::string& xmlPath,
                                        const velmora::platform::LockWait& wait) {
    try {
        convert(iniPath, xmlPath, wait);
        return std::nullopt;
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return velmora::outOfMemory();
    }
}

}  // namespace modConvert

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
using velmora::platform::Progress;

// Two passes over the INI file, which is never held whole: the first counts what the document
// holds and finds every reason to refuse it before a byte is written, the second writes it, since
// each Count comes before what it counts. False when a stop was asked for.
bool convert(const std::string& iniPath, const std::string& xmlPath,
             const velmora::platform::LockWait& wait, Progress progress) {
    if (progress.stopRequested())
        return false;
    // The path exactly as given: spaces around it belong to the name.
    velmora::ini::IniSource source(iniPath, wait);
    const std::optional<Survey> survey = velmora::conversion::surveyIni(source, progress);
    if (!survey)
        return false;
    bool stopped = false;
    auto write = [&](int fd) {
        try {
            ByteOut out(fd);
            SectionListWriter writer(*survey, out);
            stopped = velmora::ini::scanSections(source, survey->encoding, writer, false,
                                                 "Writing the document", progress)
                          .stopped;
            // The save fails, which removes what it wrote; the caller tells it from a failure.
            if (stopped) {
                errno = ECANCELED;
                return false;
            }
            writer.finish();
        } catch (const WriteFailed& w) {
            errno = w.error;
            return false;
        }
        if (source.changed())
            throw velmora::conversion::changedMeanwhile();
        return true;
    };
    try {
        velmora::platform::saveFileWith(xmlPath, write, velmora::platform::SaveOptions(wait));
    } catch (const Error&) {
        if (!stopped)
            throw;
    }
    return !stopped;
}

}  // namespace

ConvertResult convertWatched(const std::string& iniPath, const std::string& xmlPath,
                             const velmora::platform::LockWait& wait, Progress progress) {
    try {
        if (!convert(iniPath, xmlPath, wait, progress))
            return {ConvertEnd::Stopped, std::nullopt};
        return {};
    } catch (const Error& e) {
        return {ConvertEnd::Failed, e};
    } catch (const std::bad_alloc&) {
        return {ConvertEnd::Failed, velmora::outOfMemory()};
    }
}

std::optional<Error> Convert_INI_To_XML(const std::string& iniPath, const std::string& xmlPath,
                                        const velmora::platform::LockWait& wait) {
    return convertWatched(iniPath, xmlPath, wait).error;
}

}  // namespace modConvert

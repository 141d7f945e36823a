#include <sys/stat.h>

#include <cerrno>

#include "cli/commands.h"
#include "conversion/modConvert.h"
#include "platform/display_name.h"

namespace velmora::cli {

namespace {

// Whether both paths name one file, also through a link: converting a file onto itself would
// replace the INI file by its document.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A file that could not be read or written, or memory that ran out; a file not found and an INI
// file that cannot become a document are the command's own answers.
bool isInputOutputFailure(const Error& e) {
    return (e.number() > 0 && e.number() < kErrNoNode && e.number() != ENOENT) ||
           e.number() == kErrOutOfMemory;
}

}  // namespace

int runConvert(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    if (args.size() != 2) {
        complain(err, "convert takes INI and XML; try 'velmora-cli --help'");
        return kFailure;
    }
    std::string ini = platform::displayName(args[0]);
    if (sameFile(args[0], args[1])) {
        complain(err, "cannot convert '" + ini + "' onto itself: the document would replace it");
        return kNotDone;
    }
    std::optional<Error> failure = modConvert::Convert_INI_To_XML(args[0], args[1], wait);
    if (!failure)
        return kDone;
    complain(err, "cannot convert '" + ini + "': " + failure->description());
    return isInputOutputFailure(*failure) ? kFailure : kNotDone;
}

}  // namespace velmora::cli

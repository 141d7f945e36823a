#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "conversion/modConvert.h"
#include "platform/display_name.h"

namespace velmora::cli {

// Converting a file onto itself would replace the INI file by its document.
int runConvert(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    if (args.size() != 2) {
        complain(err, "convert takes INI and XML; try 'velmora-cli --help'");
        return kFailure;
    }
    std::string ini = platform::displayName(args[0]);
    std::string from = inputPath(args[0]);
    std::string to = outputPath(args[1]);
    if (namesOneFile(from, to)) {
        complain(err, "cannot convert '" + ini + "' onto itself: the document would replace it");
        return kFailure;
    }
    std::optional<Error> failure = modConvert::Convert_INI_To_XML(from, to, wait);
    if (!failure)
        return kDone;
    complain(err, "cannot convert '" + ini + "': " + failure->description());
    // Only a text that cannot become a document, the line named, is the answer no; every other
    // failure is one of reading, writing or memory.
    return failure->number() == kErrBadText ? kNotDone : kFailure;
}

}  // namespace velmora::cli

#include "cli/commands.h"
#include "conversion/modConvert.h"

namespace velmora::cli {

int runConvert(const Args& args, std::ostream&, std::ostream& err) {
    if (args.size() != 2) {
        complain(err, "convert takes INI and XML; try 'velmora-cli --help'");
        return kFailure;
    }
    std::string reason;
    if (modConvert::Convert_INI_To_XML(args[0], args[1], &reason)) {
        complain(err, "cannot convert '" + args[0] + "': " + reason);
        return kNotDone;
    }
    return kDone;
}

}  // namespace velmora::cli

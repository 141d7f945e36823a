#include "cli/commands.h"
#include "ini/ini_edit.h"

namespace velmora::cli {

int runIniGet(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err) {
    // As get: the three names first, taken as they stand, also one that reads "--default".
    bool withDefault = args.size() == 5 && args[3] == "--default";
    if (args.size() != 3 && !withDefault) {
        complain(err, "ini-get takes INI SECTION KEY [--default TEXT]; try 'velmora-cli --help'");
        return kFailure;
    }
    std::optional<std::string> found = ini::iniGet(args[0], args[1], args[2], wait);
    return answerLookup(out, err, args, found);
}

}  // namespace velmora::cli

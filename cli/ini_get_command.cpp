#include "cli/commands.h"
#include "ini/ini_edit.h"
#include "platform/display_name.h"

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
    // Unlike get, an empty value is a value: the default stands only for a key that is not there.
    if (found || withDefault) {
        out << (found ? *found : args[4]) << '\n';
        return kDone;
    }
    complain(err, "no key '" + platform::displayName(args[2]) + "' is in a section '" +
                      platform::displayName(args[1]) + "' of '" + platform::displayName(args[0]) +
                      "'");
    return kNotDone;
}

}  // namespace velmora::cli

#include "cli/commands.h"
#include "values/modGetSetXML.h"

namespace velmora::cli {

int runGet(const Args& args, const platform::LockWait& wait, std::ostream& out, std::ostream& err) {
    // The three names come first and are taken as they stand, also one that reads "--default".
    bool withDefault = args.size() == 5 && args[3] == "--default";
    if (args.size() != 3 && !withDefault) {
        complain(err, "get takes XML SECTION KEY [--default TEXT]; try 'velmora-cli --help'");
        return kFailure;
    }
    values::GetResult found = values::getValue(args[0], args[1], args[2], wait);
    if (found.refusal) {
        complainRefused(err, "Get_XML_Value", args[0], *found.refusal);
        return kFailure;
    }
    // As Get_XML_Value answers: the default for no value and for an empty one.
    out << (found.value.empty() ? (withDefault ? args[4] : "") : found.value) << '\n';
    return kDone;
}

}  // namespace velmora::cli

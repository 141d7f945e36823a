#include "cli/commands.h"
#include "values/modGetSetXML.h"

namespace velmora::cli {

int runSet(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    if (args.size() != 4) {
        complain(err, "set takes XML SECTION KEY VALUE; try 'velmora-cli --help'");
        return kFailure;
    }
    values::SetResult done = values::setValue(args[0], args[1], args[2], args[3], wait);
    if (done.set)
        return kDone;
    if (done.refusal) {
        complainRefused(err, "Set_XML_Value", args[0], *done.refusal);
        return kFailure;
    }
    if (done.missing) {
        complainPassedOn(err, *done.missing);
        return kFailure;
    }
    complain(err, values::kNotSetMessage);
    return kNotDone;
}

}  // namespace velmora::cli

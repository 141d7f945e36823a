/*
 * Looks up one key of an XML document and hands the result to answerLookup. The arguments are
 * checked before inputPath, which for "-" reads all of standard input.
 */
#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "values/modGetSetXML.h"

namespace velmora::cli {

int runGet(const Args& args, const platform::LockWait& wait, std::ostream& out, std::ostream& err) {
    // The three names come first and are taken as they stand, also one that reads "--default".
    bool withDefault = args.size() == 5 && args[3] == "--default";
    if (args.size() != 3 && !withDefault) {
        complain(err, "get takes XML SECTION KEY [--default TEXT]; try 'velmora-cli --help'");
        return kFailure;
    }
    std::string path = inputPath(args[0]);
    values::GetResult found = values::getValue(path, args[1], args[2], wait);
    if (found.refusal) {
        // The message takes args[0], not path, so that "-" is not reported as "/dev/stdin".
        complainRefused(err, "Get_XML_Value", args[0], *found.refusal);
        return kFailure;
    }
    if (found.missing) {
        complainPassedOn(err, *found.missing);
        return kFailure;
    }
    // An empty value still counts as found; only a lookup that found nothing is passed on as
    // nullopt.
    return answerLookup(out, err, args,
                        found.found ? std::optional<std::string>(found.value) : std::nullopt);
}

}  // namespace velmora::cli

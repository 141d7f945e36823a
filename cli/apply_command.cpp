/*
 * Applies an XML document to an INI file: the leading options are taken off first, the two paths
 * left over go to the conversion, and its outcome becomes messages on err and an exit code.
 */
#include "cli/commands.h"
#include "conversion/apply.h"

namespace velmora::cli {

int runApply(const Args& given, const platform::LockWait& wait, std::ostream& out,
             std::ostream& err) {
    Args args = given;
    std::optional<EditOptions> options = takeEditOptions(args, true, err);
    if (!options)
        return kFailure;
    // --add among the first options, or last after both paths.
    bool last = !options->add && args.size() == 3 && args.back() == "--add";
    // A --add given both first and last leaves last false, so three arguments stand where two are
    // allowed.
    if (args.size() != (last ? 3U : 2U)) {
        complain(err, "apply takes [--add] XML INI; try 'velmora-cli --help'");
        return kFailure;
    }
    const std::string& xml = args[0];
    const std::string& ini = args[1];
    bool add = options->add || last;
    conversion::ApplyOutcome applied = conversion::applyToIniFile(
        xml, ini, add ? ini::NewEntries::Added : ini::NewEntries::Refused, wait,
        iniWrite(*options, ini, out));
    if (applied.refusal) {
        complainRefused(err, "", xml, *applied.refusal);
        return kFailure;
    }
    return reportEdit(err, applied.edit, ini, xml, *options);
}

}  // namespace velmora::cli

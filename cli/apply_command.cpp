#include "cli/commands.h"
#include "conversion/apply.h"

namespace velmora::cli {

int runApply(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    // --add first, or last after both paths.
    bool first = !args.empty() && args.front() == "--add";
    bool add = first || (args.size() == 3 && args.back() == "--add");
    if (args.size() != (add ? 3U : 2U)) {
        complain(err, "apply takes [--add] XML INI; try 'velmora-cli --help'");
        return kFailure;
    }
    const std::string& xml = args[first ? 1 : 0];
    const std::string& ini = args[first ? 2 : 1];
    conversion::ApplyOutcome applied = conversion::applyToIniFile(
        xml, ini, add ? ini::NewEntries::Added : ini::NewEntries::Refused, wait);
    if (applied.refusal) {
        complainRefused(err, "", xml, *applied.refusal);
        return kFailure;
    }
    return reportEdit(err, applied.edit, ini, xml);
}

}  // namespace velmora::cli

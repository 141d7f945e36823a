#include "cli/commands.h"
#include "conversion/apply.h"

namespace velmora::cli {

int runApply(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    // --add first or last: the two paths are what remains.
    bool add = args.size() == 3 && (args.front() == "--add" || args.back() == "--add");
    if (args.size() != 2 && !add) {
        complain(err, "apply takes [--add] XML INI; try 'velmora-cli --help'");
        return kFailure;
    }
    size_t first = add && args.front() == "--add" ? 1 : 0;
    const std::string& xml = args[first];
    const std::string& ini = args[first + 1];
    conversion::ApplyOutcome applied = conversion::applyToIniFile(
        xml, ini, add ? ini::NewEntries::Added : ini::NewEntries::Refused, wait);
    if (applied.refusal) {
        complainRefused(err, "", xml, *applied.refusal);
        return kFailure;
    }
    return reportEdit(err, applied.edit, ini, xml);
}

}  // namespace velmora::cli

#include "cli/commands.h"
#include "ini/ini_edit.h"

namespace velmora::cli {

int runIniSet(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    // INI and whole triples; a count one over that holds --add, first or last.
    bool add = args.size() % 3 == 2 && (args.front() == "--add" || args.back() == "--add");
    if (args.size() < (add ? 5U : 4U) || (!add && args.size() % 3 != 1)) {
        complain(err,
                 "ini-set takes [--add] INI SECTION KEY VALUE [SECTION KEY VALUE]...; try "
                 "'velmora-cli --help'");
        return kFailure;
    }
    size_t first = add && args.front() == "--add" ? 1 : 0;
    size_t end = args.size() - (add && first == 0 ? 1 : 0);
    const std::string& path = args[first];
    std::vector<ini::ValueEdit> edits;
    for (size_t i = first + 1; i + 2 < end; i += 3)
        edits.push_back({args[i], args[i + 1], args[i + 2]});
    ini::EditOutcome outcome =
        ini::iniSet(path, edits, add ? ini::NewEntries::Added : ini::NewEntries::Refused, wait);
    return reportEdit(err, outcome, path);
}

}  // namespace velmora::cli

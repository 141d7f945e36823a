#include "cli/commands.h"
#include "ini/ini_edit.h"

namespace velmora::cli {

int runIniSet(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    // --add first, or last where the count of the rest tells it from a value: INI and triples.
    bool first = !args.empty() && args.front() == "--add";
    bool add = first || (args.size() % 3 == 2 && args.back() == "--add");
    size_t begin = first ? 1 : 0;
    size_t end = args.size() - (add && !first ? 1 : 0);
    if (end - begin < 4 || (end - begin) % 3 != 1) {
        complain(err,
                 "ini-set takes [--add] INI SECTION KEY VALUE [SECTION KEY VALUE]...; try "
                 "'velmora-cli --help'");
        return kFailure;
    }
    const std::string& path = args[begin];
    std::vector<ini::ValueEdit> edits;
    for (size_t i = begin + 1; i < end; i += 3)
        edits.push_back({args[i], args[i + 1], args[i + 2]});
    ini::EditOutcome outcome =
        ini::iniSet(path, edits, add ? ini::NewEntries::Added : ini::NewEntries::Refused, wait);
    return reportEdit(err, outcome, path);
}

}  // namespace velmora::cli

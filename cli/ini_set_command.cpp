#include "cli/commands.h"
#include "ini/ini_edit.h"

namespace velmora::cli {

int runIniSet(const Args& given, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err) {
    Args args = given;
    std::optional<EditOptions> options = takeEditOptions(args, true, err);
    if (!options)
        return kFailure;
    // --add among the first options, or last where the count of the rest tells it from a value:
    // INI and triples.
    bool last = !options->add && args.size() % 3 == 2 && args.back() == "--add";
    size_t end = args.size() - (last ? 1 : 0);
    if (end < 4 || end % 3 != 1) {
        complain(err,
                 "ini-set takes [--add] INI SECTION KEY VALUE [SECTION KEY VALUE]...; "
                 "try 'velmora-cli --help'");
        return kFailure;
    }
    const std::string& path = args[0];
    std::vector<ini::ValueEdit> edits;
    for (size_t i = 1; i < end; i += 3) edits.push_back({args[i], args[i + 1], args[i + 2]});
    bool add = options->add || last;
    ini::EditOutcome outcome =
        ini::iniSet(path, edits, add ? ini::NewEntries::Added : ini::NewEntries::Refused, wait,
                    iniWrite(*options, path, out));
    return reportEdit(err, outcome, path, "", *options);
}

}  // namespace velmora::cli

/*
 * Exports an XML document as JSON, INI text or lines. takeForm separates the form from the paths
 * and formNamed turns its name into an ExportForm; runExport then resolves both paths, makes sure
 * they are not one file and calls exportDocument. The out stream stays unused, as the output goes
 * to the path that outputPath gives.
 */
#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "conversion/export.h"
#include "platform/display_name.h"

namespace velmora::cli {

namespace {

using conversion::ExportForm;

std::optional<ExportForm> formNamed(const std::string& name) {
    if (name == "json")
        return ExportForm::Json;
    if (name == "ini")
        return ExportForm::Ini;
    if (name == "lines")
        return ExportForm::Lines;
    return std::nullopt;
}

// The form, given as "--to FORM" or "--to=FORM" first or last, as apply takes --add, and the
// paths, taken as they stand.
struct Taken {
    std::optional<std::string> form;
    Args paths;
};

// The first match wins, front before back: a.xml --to json gives the form json and the path a.xml.
// A second --to is left among the paths.
Taken takeForm(const Args& args) {
    constexpr std::string_view kJoined = "--to=";
    if (!args.empty() && args.front().starts_with(kJoined))
        return {args.front().substr(kJoined.size()), Args(args.begin() + 1, args.end())};
    if (args.size() >= 2 && args.front() == "--to")
        return {args[1], Args(args.begin() + 2, args.end())};
    if (!args.empty() && args.back().starts_with(kJoined))
        return {args.back().substr(kJoined.size()), Args(args.begin(), args.end() - 1)};
    if (args.size() >= 2 && args[args.size() - 2] == "--to")
        return {args.back(), Args(args.begin(), args.end() - 2)};
    return {std::nullopt, args};
}

constexpr const char* kUsage =
    "export takes XML [OUT] --to json|ini|lines; try 'velmora-cli --help'";

}  // namespace

int runExport(const Args& args, const platform::LockWait& wait, std::ostream&, std::ostream& err) {
    auto [formName, paths] = takeForm(args);
    std::optional<ExportForm> form = formName ? formNamed(*formName) : std::nullopt;
    // A missing form and an unknown name are both empty by now, so either one ends in the usage
    // line.
    if (!form || paths.empty() || paths.size() > 2) {
        complain(err, kUsage);
        return kFailure;
    }
    std::string to = outputPath(paths.size() == 2 ? paths[1] : "-");
    std::string from = inputPath(paths[0]);
    if (namesOneFile(from, to)) {
        complain(err, "cannot export '" + platform::displayName(paths[0]) +
                          "' onto itself: the output would replace it");
        return kFailure;
    }
    conversion::ExportOutcome done = conversion::exportDocument(from, *form, to, wait);
    // A refused document is a failure, exit 2; one that is accepted but cannot be written as INI
    // text is the answer no, exit 1.
    if (done.refusal) {
        complainRefused(err, "", paths[0], *done.refusal);
        return kFailure;
    }
    if (done.unwritable) {
        complain(err, "cannot export '" + platform::displayName(paths[0]) +
                          "' as INI text: " + platform::displayName(*done.unwritable));
        return kNotDone;
    }
    return kDone;
}

}  // namespace velmora::cli

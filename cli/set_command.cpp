/*
 * Changes values in an XML document from the command line. The edit options are taken off a copy
 * of the arguments, the rest is grouped into triples, and setValues gets them all in one call. Its
 * outcome is then turned into messages and an exit code.
 */
#include <cerrno>

#include "cli/commands.h"
#include "platform/display_name.h"
#include "platform/error.h"
#include "values/modGetSetXML.h"

namespace velmora::cli {

int runSet(const Args& given, const platform::LockWait& wait, std::ostream& out,
           std::ostream& err) {
    Args args = given;
    std::optional<EditOptions> options = takeEditOptions(args, false, err);
    if (!options)
        return kFailure;
    // One path and whole triples: 7 arguments pass, as 7 - 1 = 6, and the loop below starts
    // triples at 1 and 4.
    if (args.size() < 4 || (args.size() - 1) % 3 != 0) {
        complain(err,
                 "set takes [OPTIONS] XML SECTION KEY VALUE [SECTION KEY VALUE]...; try "
                 "'velmora-cli --help'");
        return kFailure;
    }
    const std::string& path = args[0];
    std::vector<values::ValueChange> changes;
    for (size_t i = 1; i < args.size(); i += 3)
        changes.push_back({args[i], args[i + 1], args[i + 2]});
    values::SetOptions set;
    set.wait = wait;
    set.backup = options->backup;
    // The callback holds out and path by reference; both outlive the setValues call that is given
    // it.
    if (options->dryRun)
        set.preview = [&](int before, int after) { writeDocumentDiff(out, path, before, after); };
    values::SetOutcome done = values::setValues(path, changes, set);
    switch (done.end) {
        case values::SetEnd::Written:
        case values::SetEnd::Unchanged:
            // A document that already had the values is a success too; only the word reported
            // differs.
            sayWritten(err, *options, done.end == values::SetEnd::Written, path);
            return kDone;
        case values::SetEnd::NoFile:
            // A missing document cannot be changed: the command could not run.
            complainPassedOn(err, *done.noFile);
            return kFailure;
        case values::SetEnd::Refused:
            complainRefused(err, "Set_XML_Value", path, *done.refusal);
            return kFailure;
        case values::SetEnd::NotFound:
            break;
        case values::SetEnd::Stopped:
            // Nothing asks a command to stop: a signal ends it.
            return kFailure;
    }
    complain(err, values::kNotSetMessage);
    // The numbers in missing are indexes into changes, so each message can name the section and
    // key that was asked for.
    for (size_t i : done.missing)
        complain(err,
                 missingKeyText(path, changes[i].section, changes[i].key) + "; nothing written");
    return kNotDone;
}

}  // namespace velmora::cli

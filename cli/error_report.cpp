/*
 * Turns outcomes and failures into lines on err and exit codes. The error reports build their text
 * and leave the output to complain, while reportEdit and answerLookup also decide between done and
 * not done. Paths, keys and reasons pass through displayName on their way into a message.
 */
#include "cli/commands.h"

#include <sys/stat.h>

#include "document/refusal.h"
#include "ini/edit_outcome.h"
#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::cli {

std::string missingKeyText(const std::string& path, const std::string& section,
                           const std::string& key) {
    return "no key '" + platform::displayName(key) + "' is in a section '" +
           platform::displayName(section) + "' of '" + platform::displayName(path) + "'";
}

// Compares device and inode, which stat takes from a link's target. When stat fails for either
// path, as for an output not yet created, the answer is false.
bool namesOneFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// With source S and number 7 the message reads "S: error 7: " and the description; without a
// source it begins at "error".
void complainPassedOn(std::ostream& err, const Error& e) {
    std::string source = e.source().empty() ? std::string() : e.source() + ": ";
    complain(err, source + "error " + std::to_string(e.number()) + ": " + e.description());
}

void complainRefused(std::ostream& err, const std::string& source, const std::string& path,
                     const xml::Refusal& refusal) {
    std::string from = source.empty() ? std::string() : source + ": ";
    complain(err, from + "'" + platform::displayName(path) + "' is not a document Velmora reads: " +
                      platform::displayName(refusal.reason));
}

int reportEdit(std::ostream& err, const ini::EditOutcome& outcome, const std::string& iniPath,
               const std::string& xmlPath, const EditOptions& options) {
    std::string ini = "'" + platform::displayName(iniPath) + "'";
    // Written and Unchanged return at once with exit 0. The other ends say what went wrong, then
    // go on to the reasons and exit 1.
    switch (outcome.end) {
        case ini::EditEnd::Written:
        case ini::EditEnd::Unchanged:
            sayWritten(err, options, outcome.end == ini::EditEnd::Written, iniPath);
            return kDone;
        case ini::EditEnd::NotFound:
            complain(err, "a section or key is not in " + ini + "; nothing written");
            break;
        case ini::EditEnd::Mismatch:
            complain(err, "the document '" + platform::displayName(xmlPath) + "' does not match " +
                              ini + "; nothing written");
            break;
        case ini::EditEnd::Refused:
            complain(err, "a value cannot be written into " + ini + "; nothing written");
            break;
    }
    // A reason may quote the files' names and values: it stays one line.
    for (const std::string& reason : outcome.reasons) complain(err, platform::displayName(reason));
    return kNotDone;
}

// FILE SECTION KEY --default TEXT makes five arguments, with TEXT at args[4]. Only the count is
// looked at here, so the caller must have checked the arguments before.
int answerLookup(std::ostream& out, std::ostream& err, const Args& args,
                 const std::optional<std::string>& found) {
    // An empty value is a value: the default stands only for one that is not there, so that a
    // script tells the two apart.
    const bool withDefault = args.size() == 5;
    if (found || withDefault) {
        out << (found ? *found : args[4]) << '\n';
        return kDone;
    }
    complain(err, missingKeyText(args[0], args[1], args[2]));
    return kNotDone;
}

}  // namespace velmora::cli

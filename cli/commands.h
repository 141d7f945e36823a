// The commands of velmora-cli. Each takes its arguments after the command name, writes its
// result to out and its messages to err, and returns the exit code.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ini/edit_outcome.h"
#include "platform/file_lock.h"

namespace velmora {
class Error;
namespace xml {
struct Refusal;
}
}  // namespace velmora

namespace velmora::cli {

using Args = std::vector<std::string>;

// Exit codes: done; the answer is no; the command could not run.
enum Exit : int { kDone = 0, kNotDone = 1, kFailure = 2 };

// A command answers its own usage and findings; an Error it passes on is reported once, where
// commands are dispatched, as exit 2. It waits for the locks of its files as wait says.
int runConvert(const Args& args, const platform::LockWait& wait, std::ostream& out,
               std::ostream& err);
int runGet(const Args& args, const platform::LockWait& wait, std::ostream& out, std::ostream& err);
int runSet(const Args& args, const platform::LockWait& wait, std::ostream& out, std::ostream& err);
int runFormat(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err);
int runApply(const Args& args, const platform::LockWait& wait, std::ostream& out,
             std::ostream& err);
int runIniGet(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err);
int runIniSet(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err);
int runExport(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err);

// One line on err: "velmora-cli: " and the message.
void complain(std::ostream& err, const std::string& message);

// What says that no key of that name is in a section of that name of the file.
std::string missingKeyText(const std::string& path, const std::string& section,
                           const std::string& key);

// Whether both paths name one file, also through a link.
bool namesOneFile(const std::string& a, const std::string& b);

// One line on err for a failure passed on: its source, number and description.
void complainPassedOn(std::ostream& err, const Error& e);

// One line on err for a document that is no document Velmora reads: the source, if any, the path
// and why.
void complainRefused(std::ostream& err, const std::string& source, const std::string& path,
                     const xml::Refusal& refusal);

// The exit code of an edit of the INI file at iniPath, the document's at xmlPath when it is
// apply's: done when written or unchanged. Otherwise nothing was written, and err says why: first
// what kept the file from being written, then each reason on a line of its own.
struct EditOptions;
// The answer of get and ini-get (args: FILE SECTION KEY [--default TEXT]): a value found, empty
// or not, else the default when given, else nothing on out and a line on err, exit 1.
int answerLookup(std::ostream& out, std::ostream& err, const Args& args,
                 const std::optional<std::string>& found);

int reportEdit(std::ostream& err, const ini::EditOutcome& outcome, const std::string& iniPath,
               const std::string& xmlPath, const EditOptions& options);

// The options of the commands that edit a file.
struct EditOptions {
    bool add = false;      // apply and ini-set: add what the file lacks
    bool dryRun = false;   // the change shown as a unified diff on out; nothing written
    bool verbose = false;  // "changed: FILE" or "unchanged: FILE" on err
    std::optional<std::string> backup;  // the suffix of the old file's name
};

// Whether the argument is an option of the commands that edit, which may come before the
// command as well.
bool isEditOption(const std::string& arg);

// Takes those options from the front of args, --add too where addAllowed, and a "--" that ends
// them; nothing, with err told why, for one that is wrong.
std::optional<EditOptions> takeEditOptions(Args& args, bool addAllowed, std::ostream& err);

// Says on err, when verbose, whether the file changed (or, in a dry run, would).
void sayWritten(std::ostream& err, const EditOptions& options, bool changed,
                const std::string& path);

// The documents open at before and after, laid out as format prints them, compared on out as a
// unified diff under path's name.
void writeDocumentDiff(std::ostream& out, const std::string& path, int before, int after);

// Where the new content of an INI file at path goes, as the options say: a diff on out in a
// dry run.
ini::EditWrite iniWrite(const EditOptions& options, const std::string& path, std::ostream& out);

}  // namespace velmora::cli

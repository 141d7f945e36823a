// The commands of velmora-cli. Each takes its arguments after the command name, writes its
// result to out and its messages to err, and returns the exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace velmora {
class Error;
namespace xml {
struct Refusal;
}
namespace ini {
struct EditOutcome;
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

// One line on err for a failure passed on: its source, number and description.
void complainPassedOn(std::ostream& err, const Error& e);

// One line on err for a document that is no document Velmora reads: the source, if any, the path
// and why.
void complainRefused(std::ostream& err, const std::string& source, const std::string& path,
                     const xml::Refusal& refusal);

// The exit code of an edit of the INI file at iniPath, the document's at xmlPath when it is
// apply's: done when written or unchanged. Otherwise nothing was written, and err says why: first
// what kept the file from being written, then each reason on a line of its own.
int reportEdit(std::ostream& err, const ini::EditOutcome& outcome, const std::string& iniPath,
               const std::string& xmlPath = "");

}  // namespace velmora::cli

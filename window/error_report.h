// The report box for a failure that no command answers itself: what failed, where and when,
// for the user to pass on.
#pragma once

#include <functional>
#include <string>

#include "platform/error.h"
#include "window/dialogs.h"

namespace velmora::window {

inline constexpr const char* kErrorReportTitle = "Please notify your system administrator.";

// The report's text. Its line breaks are a bare CR but after the number, which ends in CR LF.
std::string errorReportText(const Error& error, const std::string& dateTime,
                            const std::string& programDir);

// Now, in the user's short date and long time format.
std::string currentDateTimeText();

// The report box: the text above, the title above, the critical icon.
void showErrorReport(Dialogs& dialogs, const Error& error, const std::string& programDir);

// Runs a command's work. A failure is shown in the report box, under the error's own source or,
// when it names none, under the command's; then false is returned.
bool runReported(Dialogs& dialogs, const std::string& programDir, const std::string& command,
                 const std::function<void()>& work);

}  // namespace velmora::window

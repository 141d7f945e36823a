/*
 * Exceptions from a command's work end here: each one caught becomes an Error, is joined with the
 * current time and the program's folder into one text, and is shown, so the caller gets only a
 * bool.
 */
#include "window/error_report.h"

#include <QDateTime>
#include <QLocale>
#include <new>

namespace velmora::window {

std::string errorReportText(const Error& error, const std::string& dateTime,
                            const std::string& programDir) {
    return "Unexpected Error Returned\rNmbr " + std::to_string(error.number()) + "\r\nDesc " +
           error.description() + "\rSrce " + error.source() + "\rTime " + dateTime + "\rPath " +
           isolatedName(programDir);
}

std::string currentDateTimeText() {
    QLocale locale = QLocale::system();
    // One reading of the clock serves both halves, so date and time cannot fall on different sides
    // of midnight.
    QDateTime now = QDateTime::currentDateTime();
    return (locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
            locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
}

void showErrorReport(Dialogs& dialogs, const Error& error, const std::string& programDir) {
    dialogs.message(errorReportText(error, currentDateTimeText(), programDir), kErrorReportTitle,
                    MessageIcon::Critical);
}

bool runReported(Dialogs& dialogs, const std::string& programDir, const std::string& command,
                 const std::function<void()>& work) {
    auto report = [&](const Error& e) {
        // A source set deeper down is kept; the command's name only fills an empty one.
        showErrorReport(dialogs, e.source().empty() ? e.withSource(command) : e, programDir);
        return false;
    };
    try {
        work();
        return true;
    } catch (const Error& e) {
        return report(e);
    } catch (const std::bad_alloc&) {
        // This handler must precede the std::exception one, which would also catch bad_alloc and
        // report it as kErrUnexpected.
        return report(outOfMemory(command));
    } catch (const std::exception& e) {
        return report(Error(kErrUnexpected, e.what(), command));
    }
}

}  // namespace velmora::window

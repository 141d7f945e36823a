#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string_view>

#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "formatting/display_step.h"
#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/program_dir.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace velmora::cli {

namespace {

// Writes the text to out. The program's standard output takes it straight through its descriptor,
// in one go: stdio would first allocate its buffer, which, just after the document's tree is
// freed, has the allocator sort millions of freed blocks.
void writeText(std::ostream& out, std::string_view text) {
    if (out.rdbuf() != std::cout.rdbuf()) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
    }
    if (!out.flush())
        return;
    if (!velmora::platform::writeAll(STDOUT_FILENO, text))
        out.setstate(std::ios::badbit);
}

// Why the stylesheet cannot be read, if it cannot: the window then shows the text unformatted
// without a word, and a script would take it for laid out.
std::optional<std::string> stylesheetFault(const std::string& programDir) {
    std::string path = programDir + "/" + formatting::kPrettyStylesheet;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd)
        return std::nullopt;
    return "cannot lay the text out: the stylesheet '" + platform::displayName(path) +
           "' cannot be read: " + std::strerror(errno);
}

}  // namespace

int runFormat(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err) {
    if (args.size() != 1) {
        complain(err, "format takes XML; try 'velmora-cli --help'");
        return kFailure;
    }
    // Short of memory, the text is not printed half laid out or not at all as though all went
    // well: the failure is reported like any other.
    try {
        formatting::FileView file = formatting::viewOfFile(inputPath(args[0]), wait);
        formatting::StringXmlView view(std::move(file.text));
        const std::string programDir = platform::programDirectory();
        formatting::PrettyPrinted shown =
            formatting::showFormattedXml(view, programDir, file.refusal);
        if (shown.outcome == formatting::PrettyPrintOutcome::OutOfMemory)
            throw outOfMemory();
        // Written from the view's own text: a large document is not copied again. A text that
        // is no document, or one left unformatted for want of the stylesheet, is printed as the
        // window shows it, and the reason said.
        view.readText([&](const std::string& text) { writeText(out, text); });
        if (shown.outcome == formatting::PrettyPrintOutcome::Refused) {
            complainRefused(err, "", args[0], shown.refusal);
            return kNotDone;
        }
        if (shown.outcome == formatting::PrettyPrintOutcome::Kept) {
            if (std::optional<std::string> fault = stylesheetFault(programDir)) {
                complain(err, *fault);
                return kNotDone;
            }
        }
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
    return kDone;
}

}  // namespace velmora::cli

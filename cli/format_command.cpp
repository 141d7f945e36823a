#include <unistd.h>

#include <iostream>
#include <new>
#include <string_view>

#include "cli/commands.h"
#include "formatting/display_step.h"
#include "platform/error.h"
#include "platform/program_dir.h"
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

}  // namespace

int runFormat(const Args& args, const platform::LockWait& wait, std::ostream& out,
              std::ostream& err) {
    if (args.size() != 1) {
        complain(err, "format takes XML; try 'velmora-cli --help'");
        return kFailure;
    }
    // Short of memory, the text is not printed half laid out or not at all as though all went
    // well: the failure is reported like any other.
    namespace formatting = velmora::formatting;
    try {
        formatting::FileView file = formatting::viewOfFile(args[0], wait);
        formatting::StringXmlView view(std::move(file.text));
        formatting::PrettyPrinted shown =
            formatting::showFormattedXml(view, platform::programDirectory(), file.refusal);
        if (shown.outcome == formatting::PrettyPrintOutcome::OutOfMemory)
            throw outOfMemory();
        // Written from the view's own text: a large document is not copied again. A text that
        // is no document is printed as the window shows it, unformatted, and the reason said.
        view.readText([&](const std::string& text) { writeText(out, text); });
        if (shown.outcome == formatting::PrettyPrintOutcome::Refused) {
            complainRefused(err, "", args[0], shown.refusal);
            return kFailure;
        }
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
    return kDone;
}

}  // namespace velmora::cli

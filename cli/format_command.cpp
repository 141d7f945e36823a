#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "cli/commands.h"
#include "formatting/display_step.h"
#include "platform/error.h"

namespace velmora::cli {

namespace {

// The directory of the running executable, where pretty.xsl lies beside it.
std::string programDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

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
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            out.setstate(std::ios::badbit);
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

int runFormat(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        complain(err, "format takes XML; try 'velmora-cli --help'");
        return kFailure;
    }
    try {
        modMain::StringXmlView view(modMain::viewTextOfFile(args[0]));
        modMain::Show_Formatted_XML(view, programDirectory());
        // Written from the view's own text: a large document is not copied again.
        view.readText([&](const std::string& text) { writeText(out, text); });
        return kDone;
    } catch (const Error& e) {
        complainPassedOn(err, e);
        return kFailure;
    }
}

}  // namespace velmora::cli

#include <filesystem>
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

}  // namespace

int runFormat(const Args& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        complain(err, "format takes XML; try 'velmora-cli --help'");
        return kFailure;
    }
    try {
        modMain::StringXmlView view(modMain::viewTextOfFile(args[0]));
        modMain::Show_Formatted_XML(view, programDirectory());
        out << view.text();
        return kDone;
    } catch (const Error& e) {
        complainPassedOn(err, e);
        return kFailure;
    }
}

}  // namespace velmora::cli

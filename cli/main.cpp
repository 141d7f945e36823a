// velmora-cli: the program's work from a shell.
#include <iostream>
#include <map>
#include <new>

#include "cli/commands.h"
#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::cli {

void complain(std::ostream& err, const std::string& message) {
    err << "velmora-cli: " << message << '\n';
}

namespace {

constexpr const char* kUsage =
    "Usage: velmora-cli COMMAND [--] ARGUMENTS...\n"
    "       velmora-cli --help | --version\n"
    "Turns INI files into section-list XML documents and reads or changes their values.\n"
    "\n"
    "Commands:\n"
    "  convert INI XML    write the section-list document of the INI file to XML\n"
    "  get XML SECTION KEY [--default TEXT]\n"
    "                     print the value of KEY in SECTION of XML, or TEXT when there is none\n"
    "  set XML SECTION KEY VALUE\n"
    "                     make VALUE the value of KEY in SECTION and save XML\n"
    "  format XML         print XML laid out for reading, as the XML view shows it\n"
    "\n"
    "Options:\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of options: what follows is taken as arguments\n"
    "\n"
    "Arguments are taken exactly as given; nothing is trimmed. format lays XML out with the\n"
    "stylesheet pretty.xsl from the folder that holds the velmora-cli program.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  not found, or the conversion failed\n"
    "  2  bad usage, a file could not be read or written, a file is not a document\n"
    "     Velmora reads, or memory ran out\n";

using Command = int (*)(const Args&, std::ostream&, std::ostream&);

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"convert", runConvert},
        {"get", runGet},
        {"set", runSet},
        {"format", runFormat},
    };
    return table;
}

// Standard output taken whole, or the failure to write it said: a full disk or a closed output
// is exit 2 for every command.
int finish(int code) {
    std::cout.flush();
    if (!std::cout) {
        complain(std::cerr, "cannot write the output");
        return kFailure;
    }
    return code;
}

int dispatch(Args args) {
    if (!args.empty() && args[0] == "--help") {
        std::cout << kUsage;
        return kDone;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "velmora-cli " VELMORA_VERSION "\n";
        return kDone;
    }
    if (!args.empty() && args[0] == "--") {
        args.erase(args.begin());
    } else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        complain(std::cerr, "unrecognized option '" + platform::displayName(args[0]) +
                                "'; try 'velmora-cli --help'");
        return kFailure;
    }
    if (args.empty()) {
        complain(std::cerr, "no command given; try 'velmora-cli --help'");
        return kFailure;
    }
    auto it = commands().find(args[0]);
    if (it == commands().end()) {
        complain(std::cerr, "unknown command '" + platform::displayName(args[0]) +
                                "'; try 'velmora-cli --help'");
        return kFailure;
    }
    args.erase(args.begin());
    if (!args.empty() && args[0] == "--")
        args.erase(args.begin());
    return it->second(args, std::cout, std::cerr);
}

int run(Args args) {
    try {
        return finish(dispatch(std::move(args)));
    } catch (const Error& e) {
        complainPassedOn(std::cerr, e);
    } catch (const std::bad_alloc&) {
        complainPassedOn(std::cerr, Error(kErrOutOfMemory, "Out of memory"));
    }
    return finish(kFailure);
}

}  // namespace
}  // namespace velmora::cli

int main(int argc, char** argv) {
    return velmora::cli::run(velmora::cli::Args(argv + 1, argv + argc));
}

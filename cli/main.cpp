// velmora-cli: the program's work from a shell.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string_view>

#include "cli/commands.h"
#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::cli {

// Puts the program's name in front and ends the line, so callers pass the bare sentence without a
// line break.
void complain(std::ostream& err, const std::string& message) {
    err << "velmora-cli: " << message << '\n';
}

namespace {

constexpr const char* kUsage =
    "Usage: velmora-cli [--wait SECONDS] COMMAND [--] ARGUMENTS...\n"
    "       velmora-cli --help | --version\n"
    "Turns INI files into section-list XML documents and reads or changes their values.\n"
    "\n"
    "Commands:\n"
    "  convert INI XML    write the section-list document of the INI file to XML\n"
    "  get XML SECTION KEY [--default TEXT]\n"
    "                     print the value of KEY in SECTION of XML, or TEXT when there is none\n"
    "                     (an empty value is a value)\n"
    "  set [EDIT OPTIONS] XML SECTION KEY VALUE [SECTION KEY VALUE]...\n"
    "                     make each VALUE the value of its KEY in SECTION, all or none, and\n"
    "                     save XML once\n"
    "  format XML [OUT]   write XML laid out for reading, as the XML view shows it, to OUT\n"
    "                     (standard output when not given)\n"
    "  apply [EDIT OPTIONS] [--add] XML INI\n"
    "                     write the values of XML into the INI file it was converted from,\n"
    "                     changing no other byte; --add adds the keys and sections it lacks\n"
    "  ini-get INI SECTION KEY [--default TEXT]\n"
    "                     print the value of KEY in SECTION of INI, or TEXT when there is none\n"
    "  ini-set [EDIT OPTIONS] [--add] INI SECTION KEY VALUE [SECTION KEY VALUE]...\n"
    "                     make each VALUE the value of its KEY in INI, all or none, changing\n"
    "                     no other byte; --add adds the keys and sections it lacks\n"
    "  export XML [OUT] --to json|ini|lines\n"
    "                     write the sections and keys of XML to OUT (standard output when not\n"
    "                     given) as JSON, as INI text, or as SECTION<TAB>KEY<TAB>VALUE lines\n"
    "                     with tab, line breaks and backslash escaped (\\t \\n \\r \\\\)\n"
    "\n"
    "Options:\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "  --wait SECONDS     wait so long at most for another program that holds a lock on a\n"
    "                     file to let it go (10 by default; 0: do not wait); then exit 2\n"
    "  --                 end of options: what follows is taken as arguments\n"
    "\n"
    "Edit options of set, ini-set and apply, after the command or before it:\n"
    "  --dry-run          print the change as a unified diff (a document as format lays\n"
    "                     it out) and write nothing; exit as the edit would\n"
    "  --backup[=SUFFIX]  keep the old file under its name and SUFFIX (~ by default)\n"
    "  -v, --verbose      say 'changed: FILE' or 'unchanged: FILE' on standard error\n"
    "\n"
    "Arguments are taken exactly as given; nothing is trimmed. \"-\" as the INI file of convert\n"
    "and the XML of get, format and export reads standard input; as the XML of convert and\n"
    "the OUT of format and export it writes standard output. format lays XML out with the\n"
    "stylesheet pretty.xsl from the folder that holds the velmora-cli program. set, apply and\n"
    "ini-set do not write a file in which no byte would change.\n"
    "\n"
    "Exit status:\n"
    "  0  done (get, ini-get: found, or not found with --default)\n"
    "  1  the answer is no: get, set, ini-get, ini-set: no such section or key; convert:\n"
    "     the INI text cannot become a document; apply: the document does not match the\n"
    "     INI file; apply, ini-set, export --to ini: a value the INI text cannot hold;\n"
    "     format: the text is not a document Velmora reads or pretty.xsl is missing (the\n"
    "     text is printed as the window shows it)\n"
    "  2  the command could not run: bad usage; a file missing, unreadable, unwritable\n"
    "     or not a regular file; a document that does not load; a lock not freed in\n"
    "     time; out of memory\n";

using Command = int (*)(const Args&, const platform::LockWait&, std::ostream&, std::ostream&);

// The table is built on the first call and kept. A new command needs its entry here and its text
// in kUsage, and one that takes edit options must be named in dispatch too.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"convert", runConvert}, {"get", runGet},       {"set", runSet},
        {"format", runFormat},   {"apply", runApply},   {"ini-get", runIniGet},
        {"ini-set", runIniSet},  {"export", runExport},
    };
    return table;
}

// Standard output taken whole, or the failure to write it said: a full disk or a closed output
// is exit 2 for every command.
int finish(int code) {
    // Output may still sit in the stream's buffer, so a write error can show only after the flush;
    // testing the stream first would miss it.
    std::cout.flush();
    if (!std::cout) {
        complain(std::cerr, "cannot write the output");
        return kFailure;
    }
    return code;
}

// A number of seconds as --wait takes it: digits with a fraction or not, never negative.
std::optional<std::chrono::milliseconds> secondsOf(const std::string& text) {
    // The first character is checked because from_chars itself would take "-1", "inf" and "nan". A
    // digit or a point must lead, so ".5" goes on to be parsed.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return std::nullopt;
    double seconds = 0;
    // The fixed format leaves an exponent unread: for "1e3" parsing stops at the "e", end falls
    // short of the text and the test below refuses it. Trailing text as in "5s" is refused the
    // same way.
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds))
        return std::nullopt;
    // Longer than anyone waits is as good as for ever, and stays within the clock's range.
    constexpr double kLongest = 1e12;
    // Rounded to the nearest millisecond: "0.25" becomes 250, and "0.0004" becomes 0, which is the
    // same as not waiting.
    return std::chrono::milliseconds(std::llround(std::min(seconds, kLongest) * 1000));
}

// The options before the command, taken off args; the exit code when they end the program.
std::optional<int> takeOptions(Args& args, platform::LockWait& wait, Args& editOptions) {
    // Each option read is erased, so the next word is again args[0]. The loop ends at the first
    // word that is not an option, which leaves the command in front for dispatch; nullopt tells it
    // to go on.
    while (!args.empty()) {
        // A reference into args: the erase calls below move other text into its place, so it must
        // not be read after them.
        const std::string& option = args[0];
        if (isEditOption(option)) {
            editOptions.push_back(option);
            args.erase(args.begin());
            continue;
        }
        // Acts as soon as it is reached: "--wait 1 --help" prints the help, but a faulty option in
        // front of it ends the program first.
        if (option == "--help") {
            std::cout << kUsage;
            return kDone;
        }
        if (option == "--version") {
            std::cout << "velmora-cli " VELMORA_VERSION "\n";
            return kDone;
        }
        // The word after "--" is then taken as the command, even when it begins with a dash.
        if (option == "--") {
            args.erase(args.begin());
            return std::nullopt;
        }
        constexpr std::string_view kJoined = "--wait=";
        if (option == "--wait" || option.starts_with(kJoined)) {
            // "--wait=5" is one word and "--wait 5" is two, which decides where the value is read
            // and how many words are erased. "--wait=" gives an empty value, which secondsOf
            // refuses.
            bool joined = option != "--wait";
            if (!joined && args.size() < 2) {
                complain(std::cerr, "--wait takes a number of seconds; try 'velmora-cli --help'");
                return kFailure;
            }
            std::string value = joined ? option.substr(kJoined.size()) : args[1];
            std::optional<std::chrono::milliseconds> timeout = secondsOf(value);
            if (!timeout) {
                complain(std::cerr, "--wait takes a number of seconds, not '" +
                                        platform::displayName(value) +
                                        "'; try 'velmora-cli --help'");
                return kFailure;
            }
            // When the option is repeated, the last value counts.
            wait.timeout = *timeout;
            args.erase(args.begin(), args.begin() + (joined ? 1 : 2));
            continue;
        }
        // A lone "-" is not an option; it ends the loop and dispatch looks it up as a command
        // name.
        if (option.size() > 1 && option[0] == '-') {
            complain(std::cerr, "unrecognized option '" + platform::displayName(option) +
                                    "'; try 'velmora-cli --help'");
            return kFailure;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Works on its own copy of the arguments, taking words off the front until only those of the
// command are left. Options that belong to the program are used up here; edit options are set
// aside until the command is known.
int dispatch(Args args) {
    platform::LockWait wait;
    // The notice goes to standard error, so that it does not mix with a value or document on
    // standard output.
    wait.onWaiting = [](const std::string& path) {
        complain(std::cerr, "waiting for another program that holds a lock on '" +
                                platform::displayName(path) + "'");
    };
    Args editOptions;
    if (std::optional<int> ended = takeOptions(args, wait, editOptions))
        return *ended;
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
    // These commands parse edit options themselves. For the others, an edit option given before
    // the command is refused below instead of being dropped silently.
    bool edits = args[0] == "set" || args[0] == "ini-set" || args[0] == "apply";
    if (!editOptions.empty() && !edits) {
        complain(std::cerr,
                 "'" + platform::displayName(editOptions[0]) +
                     "' is an option of set, ini-set and apply; try 'velmora-cli --help'");
        return kFailure;
    }
    args.erase(args.begin());
    // The edit options given first go before the command's own, which read them.
    if (edits) {
        // Putting them in front gives the command a single list to read: "-v set --backup F S K V"
        // arrives as "-v --backup F S K V". A "--" after the command stays in the list, unlike for
        // the commands below.
        args.insert(args.begin(), editOptions.begin(), editOptions.end());
        return it->second(args, wait, std::cout, std::cerr);
    }
    // Just one "--" is dropped, so in "get -- -- S K" the second one is the name of the XML file.
    if (!args.empty() && args[0] == "--")
        args.erase(args.begin());
    return it->second(args, wait, std::cout, std::cerr);
}

// Turns what a command throws into a message and exit code 2. Both ways out pass through finish,
// so a failed write to standard output is reported whether or not the command succeeded.
int run(Args args) {
    try {
        return finish(dispatch(std::move(args)));
    } catch (const Error& e) {
        complainPassedOn(std::cerr, e);
    } catch (const std::bad_alloc&) {
        complainPassedOn(std::cerr, outOfMemory());
    }
    // Whatever the command had printed before it threw is still flushed here.
    return finish(kFailure);
}

}  // namespace
}  // namespace velmora::cli

// The program's own name is left out, so args[0] is the first word given by the user.
int main(int argc, char** argv) {
    return velmora::cli::run(velmora::cli::Args(argv + 1, argv + argc));
}

/*
 * Parses the options shared by the editing commands and prepares what they ask for.
 * takeEditOptions moves leading options from the arguments into an EditOptions, which iniWrite
 * turns into the settings of an INI edit and sayWritten consults once the outcome is known.
 * Changes are shown as unified diffs: iniWrite's preview compares INI text, writeDocumentDiff
 * compares documents that it lays out first.
 */
#include <memory>
#include <optional>
#include <string_view>

#include "cli/commands.h"
#include "formatting/display_step.h"
#include "ini/byte_source.h"
#include "ini/decoded_lines.h"
#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/program_dir.h"
#include "platform/unified_diff.h"

namespace velmora::cli {

namespace {

constexpr std::string_view kBackupJoined = "--backup=";

}  // namespace

// --add is left out because takeEditOptions accepts it only where addAllowed. A wrong backup
// suffix still counts as an option here and is refused there.
bool isEditOption(const std::string& arg) {
    return arg == "--dry-run" || arg == "--backup" || arg.starts_with(kBackupJoined) ||
           arg == "-v" || arg == "--verbose";
}

std::optional<EditOptions> takeEditOptions(Args& args, bool addAllowed, std::ostream& err) {
    EditOptions options;
    size_t taken = 0;
    // Stops at the first argument that is no option, which stays in args for the caller to judge.
    // From --dry-run -v FILE -v, taken ends at 2 and FILE -v remains. Of several --backup options
    // the last one counts.
    for (; taken < args.size(); ++taken) {
        const std::string& arg = args[taken];
        if (arg == "--") {
            ++taken;
            break;
        }
        if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--backup") {
            options.backup = "~";
        } else if (arg.starts_with(kBackupJoined)) {
            std::string suffix = arg.substr(kBackupJoined.size());
            // An empty suffix would name the file itself, one with a slash another folder.
            if (suffix.empty() || suffix.find('/') != std::string::npos) {
                complain(err, "--backup takes a suffix without '/', not '" +
                                  platform::displayName(suffix) + "'; try 'velmora-cli --help'");
                return std::nullopt;
            }
            options.backup = suffix;
        } else if (arg == "--add" && addAllowed) {
            options.add = true;
        } else {
            break;
        }
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken));
    return options;
}

void sayWritten(std::ostream& err, const EditOptions& options, bool changed,
                const std::string& path) {
    if (options.verbose)
        err << (changed ? "changed: " : "unchanged: ") << platform::displayName(path) << '\n';
}

void writeDocumentDiff(std::ostream& out, const std::string& path, int before, int after) {
    namespace formatting = velmora::formatting;
    // Each laid out as format prints it, one element a line.
    auto laidOut = [&](int fd) {
        formatting::FileView file = formatting::viewOfDescriptor(fd, path);
        auto view = std::make_unique<formatting::StringXmlView>(std::move(file.text));
        formatting::PrettyPrinted shown =
            formatting::showFormattedXml(*view, platform::programDirectory(), file.refusal);
        // Without this throw, a document left without its layout for want of memory would be
        // compared as though it were laid out.
        if (shown.outcome == formatting::PrettyPrintOutcome::OutOfMemory)
            throw outOfMemory();
        return view;
    };
    try {
        auto old = laidOut(before);
        auto made = laidOut(after);
        // The calls are nested because the diff needs both texts at once, and each is handed over
        // only inside its callback.
        old->readText([&](const std::string& a) {
            made->readText([&](const std::string& b) {
                platform::TextLineSource x(a), y(b);
                platform::writeUnifiedDiff(x, y, {path, path}, out);
            });
        });
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
}

ini::EditWrite iniWrite(const EditOptions& options, const std::string& path, std::ostream& out) {
    ini::EditWrite write;
    write.backup = options.backup;
    // The preview runs after this function has returned, so it keeps its own copy of path; out is
    // held by reference and must outlive it.
    if (options.dryRun)
        write.preview = [&out, path](const ini::ByteSource& before, const ini::ByteSource& after) {
            ini::DecodedLines a(before, path), b(after, path);
            platform::writeUnifiedDiff(a, b, {path, path}, out);
        };
    return write;
}

}  // namespace velmora::cli

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "formatting/display_stream.h"
#include "platform/display_name.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/program_dir.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace velmora::cli {

namespace {

constexpr size_t kPiece = size_t(1) << 20;

// The laid-out text gathered in a scratch file, begun anew when the text begins again. A write
// that fails is remembered, and what follows is dropped.
class ScratchSink : public formatting::ViewSink {
  public:
    explicit ScratchSink(int fd) : fd_(fd) {}

    void append(std::string_view piece) override {
        pending_ += piece;
        if (pending_.size() >= kPiece)
            flush();
    }
    void restart() override {
        pending_.clear();
        if (written_ && !error_ && (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0))
            error_ = errno;
        written_ = false;
    }
    // Writes what is held; the errno of the first failure, 0 when none.
    int finish() {
        flush();
        return error_;
    }

  private:
    void flush() {
        if (!error_ && !pending_.empty() && !velmora::platform::writeAll(fd_, pending_))
            error_ = errno;
        written_ = true;
        pending_.clear();
    }
    int fd_;
    std::string pending_;
    bool written_ = false;
    int error_ = 0;
};

// Writes the text to out. The program's standard output takes it straight through its
// descriptor: stdio would first allocate its buffer, which, just after a document's tree is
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
    if (args.empty() || args.size() > 2) {
        complain(err, "format takes XML [OUT]; try 'velmora-cli --help'");
        return kFailure;
    }
    // Standard output when not given, written as it stands.
    std::optional<std::string> to;
    if (args.size() == 2 && args[1] != "-")
        to = outputPath(args[1]);
    // Short of memory, the text is not printed half laid out or not at all as though all went
    // well: the failure is reported like any other.
    formatting::PrettyPrinted shown;
    const std::string programDir = platform::programDirectory();
    platform::UniqueFd content = platform::scratchFileForOutput(to);
    try {
        ScratchSink sink(content.get());
        shown = formatting::streamFormattedView(inputPath(args[0]), programDir, sink,
                                                formatting::ContradictedMark::Refuses, wait)
                    .shown;
        if (shown.outcome == formatting::PrettyPrintOutcome::OutOfMemory)
            throw outOfMemory();
        if (int error = sink.finish())
            throw systemError(error, "Cannot write", to ? *to : std::string("standard output"));
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
    // A text that is no document, or one left unformatted for want of the stylesheet, is
    // written as the window shows it, and the reason said.
    if (::lseek(content.get(), 0, SEEK_SET) != 0)
        throw systemError(errno, "Cannot write", to ? *to : std::string("standard output"));
    if (to) {
        platform::saveFileFrom(*to, content.get(), platform::SaveOptions(wait));
    } else {
        std::string piece(kPiece, '\0');
        for (;;) {
            ssize_t n = ::read(content.get(), piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw systemError(errno, "Cannot write", "standard output");
            if (n == 0)
                break;
            writeText(out, std::string_view(piece).substr(0, static_cast<size_t>(n)));
        }
    }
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
    return kDone;
}

}  // namespace velmora::cli

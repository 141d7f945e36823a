#include "formatting/display_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "document/declared_encoding.h"
#include "document/streaming/identity_copy.h"
#include "document/xml_document.h"
#include "formatting/display_step.h"
#include "formatting/xml_view.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"

namespace velmora::formatting {

namespace {

namespace platform = velmora::platform;

constexpr const char* kReading = "Reading the document";
constexpr const char* kLayingOut = "Laying out the document";

// The pieces in which a text held whole is handed on.
constexpr size_t kPiece = size_t(1) << 20;

ssize_t readAt(int fd, char* buffer, size_t size, off_t at) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, size, at);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Up to size bytes from at, fewer only at the file's end.
std::string readHead(int fd, off_t at, size_t size, const std::string& path) {
    std::string head(size, '\0');
    size_t got = 0;
    while (got < size) {
        ssize_t n = readAt(fd, head.data() + got, size - got, at + static_cast<off_t>(got));
        if (n < 0)
            throw systemError(errno, "Cannot read", path);
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    head.resize(got);
    return head;
}

// The bytes of an incomplete UTF-8 character that end the piece, to be completed by the next.
size_t incompleteTail(std::string_view piece) {
    for (size_t i = 1; i <= std::min<size_t>(3, piece.size()); ++i) {
        auto c = static_cast<unsigned char>(piece[piece.size() - i]);
        if ((c & 0xC0) == 0x80)
            continue;
        if (c < 0xC0)
            return 0;
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return length > i ? i : 0;
    }
    return 0;
}

// Why a read of the file's text ended early: it is decoded otherwise, or not read on.
enum class Trouble { None, NotUtf8, Nul, Stopped, ReadFailed };

// How the bytes are read: as decodeText reads a file that is no UTF-16 or UTF-32, after its
// byte order mark and without a final Ctrl-Z: UTF-8 while they are, Windows-1252 else, and no
// text at all for bytes that hold a NUL.
enum class Decoding { Utf8, Windows1252, Nothing };

// The file's text as viewOfBytes makes it of bytes that are no UTF-16 or UTF-32, made piece by
// piece as it is read, each line ended by CR LF. A read that finds the bytes to be decoded
// otherwise ends early, for another read by the decoding they call for.
class FileText : public xml::CopySource {
  public:
    FileText(int fd, off_t base, uint64_t size, size_t markSize, size_t piece,
             platform::Progress progress)
        : fd_(fd),
          base_(base),
          size_(size),
          markSize_(markSize),
          piece_(std::max<size_t>(piece, 1)),
          progress_(progress) {}

    Trouble trouble() const { return trouble_; }
    // The trouble is over: the next read decodes so.
    void decodeAs(Decoding decoding) {
        decoding_ = decoding;
        trouble_ = Trouble::None;
    }
    int error() const { return error_; }
    void setStage(const char* stage) { stage_ = stage; }

    // The next piece of the text; empty at its end, none when the read ended early.
    std::optional<std::string_view> next() {
        while (taken_ == text_.size()) {
            text_.clear();
            taken_ = 0;
            if (ended_)
                return std::string_view();
            if (!fill())
                return std::nullopt;
        }
        std::string_view piece = std::string_view(text_).substr(taken_);
        taken_ = text_.size();
        return piece;
    }

    // As much as the parser asks for, but at the text's end: given less, libxml2's parser takes
    // markup cut short for wrong.
    std::optional<size_t> read(char* buffer, size_t size) override {
        size_t given = 0;
        while (given < size) {
            if (taken_ == text_.size()) {
                std::optional<std::string_view> piece = next();
                if (!piece)
                    return std::nullopt;
                if (piece->empty())
                    break;
                // Nothing of it taken yet.
                taken_ = static_cast<size_t>(piece->data() - text_.data());
            }
            size_t n = std::min(size - given, text_.size() - taken_);
            std::memcpy(buffer + given, text_.data() + taken_, n);
            taken_ += n;
            given += n;
        }
        return given;
    }

    void rewind() override {
        offset_ = markSize_;
        text_.clear();
        taken_ = 0;
        carry_.clear();
        lines_ = {};
        ended_ = false;
        progress_.begin(stage_, size_);
        progress_.add(markSize_);
    }

    // The line splitter's sink.
    void part(std::string_view content, size_t) { text_ += content; }
    void end(size_t) { text_ += kViewLineEnd; }

  private:
    bool giveUp(Trouble why) {
        trouble_ = why;
        return false;
    }

    bool fill() {
        if (trouble_ != Trouble::None)
            return false;
        if (progress_.stopRequested())
            return giveUp(Trouble::Stopped);
        if (decoding_ == Decoding::Nothing) {
            ended_ = true;
            return true;
        }
        raw_.assign(carry_);
        carry_.clear();
        size_t have = raw_.size();
        raw_.resize(have + piece_);
        ssize_t n = readAt(fd_, raw_.data() + have, piece_, base_ + static_cast<off_t>(offset_));
        if (n < 0) {
            error_ = errno;
            return giveUp(Trouble::ReadFailed);
        }
        raw_.resize(have + static_cast<size_t>(n));
        offset_ += static_cast<uint64_t>(n);
        progress_.add(static_cast<uint64_t>(n));
        std::string_view piece(raw_);
        if (n == 0) {
            ended_ = true;
            // A Ctrl-Z that ends the file is the old end-of-file mark, no content; anything else
            // left over is a character cut short.
            if (!piece.empty() && piece != "\x1A")
                return giveUp(Trouble::NotUtf8);
            lines_.finish(*this);
            return true;
        }
        size_t kept = decoding_ == Decoding::Utf8 ? incompleteTail(piece) : 0;
        if (kept == 0 && piece.back() == '\x1A')
            kept = 1;
        carry_.assign(piece.substr(piece.size() - kept));
        piece.remove_suffix(kept);
        // A NUL makes no text of them, whatever the encoding.
        if (std::memchr(piece.data(), '\0', piece.size()))
            return giveUp(Trouble::Nul);
        if (decoding_ == Decoding::Windows1252) {
            decoded_ = platform::decodeAs(piece, platform::Encoding::Windows1252,
                                          platform::NoCharacter::Replacement);
            lines_.feed(decoded_, *this);
            return true;
        }
        if (!platform::isValidUtf8(piece))
            return giveUp(Trouble::NotUtf8);
        lines_.feed(piece, *this);
        return true;
    }

    int fd_;
    off_t base_;
    uint64_t size_;
    size_t markSize_;
    size_t piece_;
    platform::Progress progress_;
    const char* stage_ = kLayingOut;
    uint64_t offset_ = 0;
    std::string raw_;
    std::string carry_;
    std::string decoded_;
    std::string text_;
    size_t taken_ = 0;
    Decoding decoding_ = Decoding::Utf8;
    platform::LineSplitter lines_;
    bool ended_ = false;
    Trouble trouble_ = Trouble::None;
    int error_ = 0;
};

// Between the text made and the sink: holds its start until it tells the declaration's
// relabelling and, for a layout, whether the output is shown at all.
class Gate : public xml::CopyOutput {
  public:
    explicit Gate(ViewSink& sink) : sink_(sink) {}

    void open(bool layout) {
        layout_ = layout;
        head_.clear();
        passing_ = false;
    }
    void append(std::string_view piece) override {
        if (passing_)
            return sink_.append(piece);
        head_ += piece;
        if (holdsDeclaration(head_) && (!layout_ || head_.size() > kSurelyShownBytes))
            release();
    }
    void restart() override {
        if (given_)
            sink_.restart();
        given_ = false;
        head_.clear();
        passing_ = false;
    }
    // The text has ended: whether it is shown.
    bool finish() {
        if (passing_)
            return true;
        if (layout_ && !isShown(head_))
            return false;
        release();
        return true;
    }

  private:
    void release() {
        passing_ = true;
        std::string relabelled = relabelDeclaration(head_);
        head_.clear();
        head_.shrink_to_fit();
        if (relabelled.empty())
            return;
        given_ = true;
        sink_.append(relabelled);
    }

    ViewSink& sink_;
    bool layout_ = false;
    bool passing_ = false;
    bool given_ = false;
    std::string head_;
};

// Whether the file's text can be made piece by piece, as its head tells: UTF-8 that names no
// legacy encoding, the ends of its declaration and its text's declaration in the head.
bool streamable(std::string_view head, bool whole, size_t markSize) {
    if (platform::guessEncoding(head).encoding != platform::Encoding::Utf8)
        return false;
    if (!whole && !(holdsDeclaration(head) && holdsDeclaration(head.substr(markSize))))
        return false;
    return !xml::declaresLegacyEncoding(head);
}

class Streamer {
  public:
    Streamer(int fd, const std::string& path, const std::string& programDir, ViewSink& sink,
             ContradictedMark mark, platform::Progress progress, ReadPieces pieces)
        : fd_(fd),
          path_(path),
          programDir_(programDir),
          sink_(sink),
          mark_(mark),
          progress_(progress),
          pieces_(pieces),
          gate_(sink) {}

    StreamedView run() {
        if (::fstat(fd_, &st_) != 0)
            throw systemError(errno, "Cannot read", path_);
        off_t base = S_ISREG(st_.st_mode) ? ::lseek(fd_, 0, SEEK_CUR) : -1;
        if (base < 0)
            return heldWhole();
        uint64_t size = st_.st_size > base ? static_cast<uint64_t>(st_.st_size - base) : 0;
        // Never less than what the encoding is told by.
        size_t headSize = std::max(pieces_.head, platform::kEncodingSample);
        std::string head = readHead(fd_, base, headSize, path_);
        size_t markSize = platform::guessEncoding(head).bomSize;
        if (!streamable(head, head.size() < headSize, markSize))
            return heldWhole();
        std::optional<xml::Refusal> refusal;
        if (mark_ == ContradictedMark::Refuses)
            refusal = xml::byteOrderMarkRefusal(head);
        head = {};
        FileText text(fd_, base, size, markSize, pieces_.piece, progress_);
        // Each read that ends early decodes the next otherwise, up to no text at all.
        for (;;) {
            if (std::optional<StreamedView> done = attempt(text, refusal))
                return std::move(*done);
        }
    }

  private:
    std::optional<StreamedView> attempt(FileText& text,
                                        const std::optional<xml::Refusal>& refusal) {
        if (refusal)
            return unformatted(text, {PrettyPrintOutcome::Refused, *refusal});

        PrettyPrinted shown;
        std::optional<xml::LaidOutCopy> laid;
        // As Pretty_Print_XML: a layout that fails leaves the text unformatted.
        try {
            xml::Document stylesheet;
            stylesheet.setPreserveWhiteSpace(true);
            // A stylesheet that did not load is empty, and libxslt refuses it.
            stylesheet.load(programDir_ + "/" + kPrettyStylesheet);
            text.setStage(kLayingOut);
            text.rewind();
            gate_.open(true);
            laid = xml::layOutIdentityCopy(stylesheet, text, gate_);
        } catch (const velmora::Error& e) {
            shown.outcome = e.number() == velmora::kErrOutOfMemory ? PrettyPrintOutcome::OutOfMemory
                                                                   : PrettyPrintOutcome::Kept;
        } catch (const std::bad_alloc&) {
            shown.outcome = PrettyPrintOutcome::OutOfMemory;
        } catch (...) {
            shown.outcome = PrettyPrintOutcome::Kept;
        }
        if (text.trouble() != Trouble::None)
            return troubled(text);
        if (laid) {
            switch (laid->layout) {
                case xml::CopyLayout::Laid:
                    if (gate_.finish())
                        return StreamedView{StreamEnd::Finished, {PrettyPrintOutcome::Shown, {}}};
                    shown.outcome = PrettyPrintOutcome::Kept;
                    break;
                case xml::CopyLayout::Refused:
                    shown = {PrettyPrintOutcome::Refused, std::move(laid->refusal)};
                    break;
                case xml::CopyLayout::DocumentType:
                case xml::CopyLayout::NeedsLibxslt:
                    gate_.restart();
                    return heldWhole();
            }
        }
        return unformatted(text, std::move(shown));
    }

    // The view keeps the text it was filled with.
    std::optional<StreamedView> unformatted(FileText& text, PrettyPrinted shown) {
        gate_.restart();
        gate_.open(false);
        text.setStage(kReading);
        text.rewind();
        for (;;) {
            std::optional<std::string_view> piece = text.next();
            if (!piece)
                return troubled(text);
            if (piece->empty())
                break;
            gate_.append(*piece);
        }
        gate_.finish();
        return StreamedView{StreamEnd::Finished, std::move(shown)};
    }

    // Nothing when the text is to be read again, decoded otherwise.
    std::optional<StreamedView> troubled(FileText& text) {
        switch (text.trouble()) {
            case Trouble::ReadFailed:
                throw systemError(text.error(), "Cannot read", path_);
            case Trouble::Stopped:
                return StreamedView{StreamEnd::Stopped, {}};
            case Trouble::NotUtf8:
                text.decodeAs(Decoding::Windows1252);
                break;
            case Trouble::Nul:
            case Trouble::None:
                text.decodeAs(Decoding::Nothing);
                break;
        }
        gate_.restart();
        return std::nullopt;
    }

    // The file read whole and formatted as in a view.
    StreamedView heldWhole() {
        if (progress_.stopRequested())
            return {StreamEnd::Stopped, {}};
        progress_.begin(kReading, 0);
        FileView file = viewOfBytes(platform::readRest(fd_, st_, path_));
        if (progress_.stopRequested())
            return {StreamEnd::Stopped, {}};
        progress_.begin(kLayingOut, 0);
        StringXmlView view(std::move(file.text));
        std::optional<xml::Refusal> refused;
        if (mark_ == ContradictedMark::Refuses)
            refused = std::move(file.refusal);
        PrettyPrinted shown = showFormattedXml(view, programDir_, refused);
        if (progress_.stopRequested())
            return {StreamEnd::Stopped, {}};
        view.readText([&](const std::string& whole) {
            for (size_t at = 0; at < whole.size(); at += kPiece)
                sink_.append(std::string_view(whole).substr(at, kPiece));
        });
        return {StreamEnd::Finished, std::move(shown)};
    }

    int fd_;
    const std::string& path_;
    const std::string& programDir_;
    ViewSink& sink_;
    ContradictedMark mark_;
    platform::Progress progress_;
    ReadPieces pieces_;
    Gate gate_;
    struct stat st_ {};
};

}  // namespace

StreamedView streamFormattedDescriptor(int fd, const std::string& path,
                                       const std::string& programDir, ViewSink& sink,
                                       ContradictedMark mark, platform::Progress progress,
                                       ReadPieces pieces) {
    return Streamer(fd, path, programDir, sink, mark, progress, pieces).run();
}

StreamedView streamFormattedView(const std::string& path, const std::string& programDir,
                                 ViewSink& sink, ContradictedMark mark,
                                 const platform::LockWait& wait, platform::Progress progress) {
    platform::FileLock lock = platform::FileLock::acquire(path, platform::LockMode::Shared, wait);
    return streamFormattedDescriptor(lock.fd(), path, programDir, sink, mark, progress);
}

}  // namespace velmora::formatting

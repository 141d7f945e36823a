#include "values/verbatim_copy.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/write_all.h"
#include "platform/xml_text.h"

namespace velmora::values {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr uint64_t kMarkEvery = uint64_t(1) << 20;

enum : uint8_t { kInText = 1, kInName = 2 };

// Which bytes a text and a tag's name may hold as they are: a text no markup, nothing the escape
// writes otherwise and no carriage return, which the parser reads as a line end; a name no
// white space (an attribute or a space before the end) and no prefix.
constexpr std::array<uint8_t, 256> byteClasses() {
    std::array<uint8_t, 256> classes{};
    for (size_t c = 0; c < 256; ++c) classes[c] = kInText | kInName;
    for (char c : {'<', '&', '>', '\r'}) classes[static_cast<uint8_t>(c)] &= ~kInText;
    for (char c : {'<', '&', '>', '\r', '\n', '\t', ' ', '/', ':', '=', '"', '\'', '!', '?'})
        classes[static_cast<uint8_t>(c)] &= ~kInName;
    return classes;
}
constexpr std::array<uint8_t, 256> kClasses = byteClasses();

bool is(char c, uint8_t cls) {
    return kClasses[static_cast<uint8_t>(c)] & cls;
}

// Eight bytes at a time, where a word's bytes lie in memory order.
constexpr bool kWords = std::endian::native == std::endian::little;
constexpr uint64_t kOnes = 0x0101010101010101u;

uint64_t word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// The high bit of the first byte of w equal to c is set (and maybe some after it).
uint64_t equalTo(uint64_t w, char c) {
    uint64_t x = w ^ (kOnes * static_cast<uint8_t>(c));
    return (x - kOnes) & ~x & (kOnes << 7);
}
const char* firstMarked(const char* p, uint64_t marks) {
    return p + (std::countr_zero(marks) >> 3);
}

// The first c at or after p; end when there is none.
const char* find(const char* p, const char* end, char c) {
    if constexpr (kWords)
        for (; end - p >= 8; p += 8)
            if (uint64_t m = equalTo(word(p), c))
                return firstMarked(p, m);
    while (p < end && *p != c) ++p;
    return p;
}

// Past the bytes a text holds as they are.
const char* skipText(const char* p, const char* end) {
    if constexpr (kWords)
        for (; end - p >= 8; p += 8) {
            uint64_t w = word(p);
            if (uint64_t m = equalTo(w, '<') | equalTo(w, '&') | equalTo(w, '>') | equalTo(w, '\r'))
                return firstMarked(p, m);
        }
    while (p < end && is(*p, kInText)) ++p;
    return p;
}

// A tag of an element without attributes, read to its '>': bytes after "<" or "</", and the
// byte before the '>' (before the "/>" of an empty element). White space may stand only there,
// and Velmora writes none.
bool tagEndsWell(size_t bytes, char last, bool empty) {
    return bytes > (empty ? 1u : 0u) && !platform::isXmlSpace(last);
}

// The references ValueCopy's escape writes, between '&' and ';', and the longest of them.
constexpr size_t kLongest = 3;
bool escapeReference(std::string_view r) {
    return r == "amp" || r == "lt" || r == "gt" || r == "#13";
}

}  // namespace

bool VerbatimScan::addMark(uint64_t at, uint64_t startsBefore) noexcept {
    try {
        marks_.push_back({at, startsBefore});
    } catch (const std::bad_alloc&) {
        return false;
    }
    nextMark_ = at + kMarkEvery;
    return true;
}

// Kept in locals while a piece is read, so that the states stay in registers.
void VerbatimScan::bytes(std::string_view piece) noexcept {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    State state = state_;
    bool failed = failed_;
    bool afterStartTag = afterStartTag_;
    bool afterText = afterText_;
    uint64_t depth = depth_;
    uint64_t starts = starts_;
    auto mark = [&](const char* lt) {
        uint64_t at = at_ + static_cast<uint64_t>(lt - piece.data());
        if (at >= nextMark_) [[unlikely]]
            failed = !addMark(at, starts) || failed;
    };
    auto open = [&](const char* lt) {
        mark(lt);
        state = State::Open;
    };
    // Whole tokens, each in the piece, from a place after a tag: no state goes to memory between
    // them. Gives back where a token the piece does not hold begins, in the state it begins in.
    auto tokens = [&](const char* q) {
        while (q < end && !failed) {
            if (*q != '<') {
                // Text, alone in its element.
                if (!afterStartTag || afterText) {
                    failed = true;
                    return q;
                }
                const char* r = skipText(q, end);
                while (r < end && *r == '&') {
                    size_t rest = static_cast<size_t>(end - r - 1);
                    const void* semicolon = std::memchr(r + 1, ';', std::min(rest, kLongest + 1));
                    if (!semicolon && rest <= kLongest)
                        return q;  // the piece ends in it
                    auto* close = static_cast<const char*>(semicolon);
                    if (!close || !escapeReference({r + 1, static_cast<size_t>(close - r - 1)})) {
                        failed = true;
                        return q;
                    }
                    r = skipText(close + 1, end);
                }
                if (r == end)
                    return q;
                if (*r != '<') {
                    failed = true;
                    return q;
                }
                afterText = true;
                q = r;
                continue;
            }
            if (end - q < 2)
                break;
            const char* gt = find(q + 1, end, '>');
            if (gt == end)
                break;
            if (q[1] == '/') {
                // <name></name> is written <name/>.
                if ((afterStartTag && !afterText) || depth == 0 ||
                    !tagEndsWell(static_cast<size_t>(gt - q - 2), gt[-1], false)) {
                    failed = true;
                    return q;
                }
                mark(q);
                --depth;
                afterStartTag = false;
            } else {
                bool empty = gt[-1] == '/';
                if (afterText || !is(q[1], kInName) ||
                    !tagEndsWell(static_cast<size_t>(gt - q - 1), empty ? gt[-2] : gt[-1], empty)) {
                    failed = true;
                    return q;
                }
                mark(q);
                ++starts;
                depth += empty ? 0 : 1;
                afterStartTag = !empty;
            }
            q = gt + 1;
            afterText = false;
            if (depth == 0) {
                state = State::AfterRoot;
                return q;
            }
        }
        // A '<' after text is read as the end of that text.
        if (!failed && q < end && *q == '<' && afterText)
            state = State::Text;
        return q;
    };
    while (p < end && !failed) {
        switch (state) {
            case State::Declaration:
                if (*p++ != kDeclaration[declared_])
                    failed = true;
                else if (++declared_ == kDeclaration.size())
                    state = State::Between;
                break;
            case State::Between:
                p = tokens(p);
                if (failed || state != State::Between || p == end)
                    break;
                // A token the piece ends in: read byte by byte.
                if (*p == '<') {
                    afterText = false;
                    open(p++);
                } else if (afterStartTag) {
                    state = State::Text;
                } else {
                    failed = true;
                }
                break;
            case State::Open:
                tagBytes_ = 0;
                last_ = before_ = '<';
                if (*p == '/') {
                    state = State::EndName;
                    ++p;
                } else if (afterText || !is(*p, kInName)) {
                    // Text beside an element, a comment, instruction, CDATA or document type.
                    failed = true;
                } else {
                    ++starts;
                    state = State::StartName;
                }
                break;
            case State::StartName:
            case State::EndName: {
                const char* gt = find(p, end, '>');
                if (gt - p >= 2)
                    before_ = gt[-2];
                else if (gt > p)
                    before_ = last_;
                if (gt > p)
                    last_ = gt[-1];
                tagBytes_ += static_cast<size_t>(gt - p);
                p = gt;
                if (p == end)
                    break;
                ++p;
                bool endTag = state == State::EndName;
                bool empty = !endTag && last_ == '/';
                if (!tagEndsWell(tagBytes_, empty ? before_ : last_, empty) ||
                    (endTag && (depth == 0 || (afterStartTag && !afterText)))) {
                    failed = true;
                    break;
                }
                if (!endTag && !empty)
                    ++depth;
                if (endTag)
                    --depth;
                afterStartTag = !endTag && !empty;
                afterText = false;
                state = depth == 0 ? State::AfterRoot : State::Between;
                break;
            }
            case State::Text:
                p = skipText(p, end);
                if (p == end)
                    break;
                if (*p == '<') {
                    afterText = true;
                    open(p);
                } else if (*p == '&') {
                    referenced_ = 0;
                    state = State::Reference;
                } else {
                    failed = true;
                }
                ++p;
                break;
            case State::Reference:
                if (*p == ';') {
                    failed = !escapeReference({reference_, referenced_});
                    state = State::Text;
                } else if (referenced_ == kLongest) {
                    failed = true;
                } else {
                    reference_[referenced_++] = *p;
                }
                ++p;
                break;
            case State::AfterRoot:
                failed = *p++ != '\n' || ++lineEnds_ > 1;
                break;
        }
    }
    state_ = state;
    failed_ = failed;
    afterStartTag_ = afterStartTag;
    afterText_ = afterText;
    depth_ = depth;
    starts_ = starts;
    at_ += piece.size();
}

namespace {

constexpr size_t kWindow = size_t(1) << 20;
constexpr size_t kPiece = size_t(32) << 20;
constexpr uint64_t kWriteback = uint64_t(8) << 20;

// The file's bytes read a window at a time, for a walk from tag to tag.
class Bytes {
  public:
    Bytes(int fd, uint64_t size) : fd_(fd), size_(size), buffer_(kWindow, '\0') {}

    // The offset of the first c at or after from; the size when there is none or a read failed.
    uint64_t find(char c, uint64_t from) {
        while (from < size_ && load(from)) {
            size_t start = static_cast<size_t>(from - base_);
            const void* hit = std::memchr(buffer_.data() + start, c, length_ - start);
            if (hit)
                return base_ +
                       static_cast<uint64_t>(static_cast<const char*>(hit) - buffer_.data());
            from = base_ + length_;
        }
        return size_;
    }
    // The byte at; none past the end or when a read failed.
    std::optional<char> at(uint64_t offset) {
        if (offset >= size_ || !load(offset))
            return std::nullopt;
        return buffer_[static_cast<size_t>(offset - base_)];
    }
    int error() const { return error_; }

  private:
    bool load(uint64_t offset) {
        if (offset >= base_ && offset < base_ + length_)
            return true;
        ssize_t n;
        do n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            length_ = 0;
            return false;
        }
        base_ = offset;
        length_ = static_cast<size_t>(n);
        return true;
    }
    int fd_;
    uint64_t size_;
    std::string buffer_;
    uint64_t base_ = 0;
    size_t length_ = 0;
    int error_ = 0;
};

// Where an element lies: its start tag's name ends at nameEnd, the element at end.
struct Span {
    uint64_t nameStart = 0;
    uint64_t nameEnd = 0;
    uint64_t end = 0;
};

// A walk over the tags of a qualifying document: no text holds '<' or '>'.
class TagWalk {
  public:
    TagWalk(Bytes& bytes, uint64_t size, const std::vector<VerbatimScan::Mark>& marks)
        : bytes_(bytes), size_(size), marks_(marks) {}

    // The element with that number, at or after where the walk is.
    std::optional<Span> element(uint64_t number) {
        if (number <= starts_)
            return std::nullopt;
        // The last mark before its start tag, when it is further on.
        auto after = std::partition_point(marks_.begin(), marks_.end(),
                                          [&](const auto& m) { return m.startsBefore < number; });
        if (after != marks_.begin() && std::prev(after)->at > at_) {
            at_ = std::prev(after)->at;
            starts_ = std::prev(after)->startsBefore;
        }
        for (;;) {
            std::optional<Tag> tag = next();
            if (!tag)
                return std::nullopt;
            if (tag->kind == Tag::End)
                continue;
            if (starts_ != number)
                continue;
            Span span{tag->at + 1, tag->kind == Tag::Empty ? tag->close - 1 : tag->close, at_};
            for (uint64_t depth = tag->kind == Tag::Start ? 1 : 0; depth > 0;) {
                std::optional<Tag> inner = next();
                if (!inner)
                    return std::nullopt;
                if (inner->kind == Tag::Start)
                    ++depth;
                else if (inner->kind == Tag::End)
                    --depth;
            }
            span.end = at_;
            return span;
        }
    }

  private:
    struct Tag {
        enum Kind { Start, Empty, End } kind;
        uint64_t at;     // its '<'
        uint64_t close;  // its '>'
    };
    std::optional<Tag> next() {
        uint64_t lt = bytes_.find('<', at_);
        uint64_t gt = bytes_.find('>', lt);
        std::optional<char> second = bytes_.at(lt + 1);
        std::optional<char> last = bytes_.at(gt - 1);
        if (gt >= size_ || !second || !last)
            return std::nullopt;
        at_ = gt + 1;
        if (*second == '/')
            return Tag{Tag::End, lt, gt};
        ++starts_;
        return Tag{*last == '/' ? Tag::Empty : Tag::Start, lt, gt};
    }
    Bytes& bytes_;
    uint64_t size_;
    const std::vector<VerbatimScan::Mark>& marks_;
    uint64_t at_ = 0;
    uint64_t starts_ = 0;
};

// The bytes [from, to) of the file at fd appended at content's offset, a piece at a time, each
// handed to the disk as it lands.
CopyEnd copyRange(int fd, uint64_t from, uint64_t to, int content, platform::Progress progress) {
    while (from < to) {
        if (progress.stopRequested())
            return CopyEnd::Stopped;
        const uint64_t end = std::min<uint64_t>(to, from + kPiece);
        // Where the copy lands in the file is its current end.
        const off_t landed = ::lseek(content, 0, SEEK_CUR);
        if (!platform::copyBytes(fd, static_cast<off_t>(from), static_cast<off_t>(end), content))
            return CopyEnd::Failed;
        if (landed >= 0)
            platform::startWriteback(content, landed, static_cast<off_t>(end - from));
        from = end;
    }
    return CopyEnd::Written;
}

}  // namespace

uint64_t scanFile(int fd, uint64_t size, VerbatimScan& scan, std::atomic<bool>& failed,
                  const std::atomic<bool>& giveUp, platform::Progress progress,
                  int content) noexcept {
    char buffer[1 << 16];
    uint64_t at = 0;
    bool copying = content >= 0;
    while (at < size) {
        if (giveUp.load(std::memory_order_relaxed) || progress.stopRequested())
            break;
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        scan.bytes({buffer, static_cast<size_t>(n)});
        if (scan.failed())
            break;
        // The bytes scanned are those the copy most likely begins with.
        copying = copying && platform::writeAll(content, {buffer, static_cast<size_t>(n)});
        at += static_cast<uint64_t>(n);
        // The disk starts on each stretch written while the next is scanned.
        if (const uint64_t stretch = at / kWriteback;
            copying && stretch != (at - static_cast<uint64_t>(n)) / kWriteback)
            platform::startWriteback(content, static_cast<off_t>((stretch - 1) * kWriteback),
                                     static_cast<off_t>(kWriteback));
    }
    if (!scan.qualifies())
        failed.store(true, std::memory_order_relaxed);
    return copying ? at : 0;
}

CopyEnd writeVerbatimCopy(int fd, uint64_t size, const VerbatimScan& scan,
                          const std::vector<Replacement>& replacements, int content, uint64_t held,
                          platform::Progress progress) {
    Bytes bytes(fd, size);
    TagWalk walk(bytes, size, scan.marks());
    uint64_t copied = 0;
    // Of the bytes content holds, those before the first change are kept, the rest dropped.
    bool kept = false;
    auto keep = [&](uint64_t until) {
        if (kept)
            return true;
        kept = true;
        copied = std::min(held, until);
        return ::ftruncate(content, static_cast<off_t>(copied)) == 0 &&
               ::lseek(content, static_cast<off_t>(copied), SEEK_SET) == static_cast<off_t>(copied);
    };
    std::string written;
    for (const Replacement& r : replacements) {
        std::optional<Span> span = walk.element(r.element);
        if (!span) {
            errno = bytes.error() ? bytes.error() : EINVAL;
            return CopyEnd::Failed;
        }
        if (!keep(span->nameEnd))
            return CopyEnd::Failed;
        if (CopyEnd end = copyRange(fd, copied, span->nameEnd, content, progress);
            end != CopyEnd::Written)
            return end;
        // As ValueCopy ends the element: without content when the value is empty.
        written.clear();
        if (r.value.empty()) {
            written = "/>";
        } else {
            written += '>';
            platform::appendEscapedText(written, r.value);
            written += "</";
            for (uint64_t at = span->nameStart; at < span->nameEnd; ++at) {
                std::optional<char> c = bytes.at(at);
                if (!c) {
                    errno = bytes.error() ? bytes.error() : EIO;
                    return CopyEnd::Failed;
                }
                written += *c;
            }
            written += '>';
        }
        if (!platform::writeAll(content, written))
            return CopyEnd::Failed;
        copied = span->end;
    }
    if (!keep(size))
        return CopyEnd::Failed;
    return copyRange(fd, copied, size, content, progress);
}

}  // namespace velmora::values

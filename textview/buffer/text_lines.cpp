/*
 * Holds a text as shared blocks of lines, each in Latin-1 where its characters allow and in UTF-16
 * otherwise; the LF between two blocks is implied and not stored. BlockBuilder cuts incoming text
 * into blocks and may move them to a scratch file. Edits go through changed(), which copies a
 * block that is shared, and end in reindex(), on which lookups by line or offset rely. Readers use
 * held(), which keeps a spilled block loaded, or readable(), which fills the caller's scratch
 * block. A text set or built has at least one block, and a block at least one line.
 */
#include "textview/buffer/text_lines.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::textview {

namespace {

// Blocks are cut at the first line end after this many units, and split when twice as long.
constexpr size_t kBlockUnits = size_t(1) << 16;
// What a builder decodes at once, and what a UTF-8 piece given out holds about.
constexpr size_t kPieceBytes = size_t(256) << 10;

// One OR over the units in place of a test for each: the result is below 0x100 just when every
// unit is. U+0041 with U+20AC gives 0x20ED, so no; an empty run gives 0, so yes.
bool fitsLatin1(const char16_t* p, size_t n) {
    char16_t high = 0;
    for (size_t i = 0; i < n; ++i) high |= p[i];
    return high < 0x100;
}

bool fitsLatin1(QStringView s) {
    return fitsLatin1(s.utf16(), size_t(s.size()));
}

// For units that passed fitsLatin1(): the cast keeps the low byte, so U+20AC would turn into 0xAC.
void appendLatin1(std::string& to, const char16_t* p, size_t n) {
    const size_t at = to.size();
    to.resize(at + n);
    char* out = to.data() + at;
    for (size_t i = 0; i < n; ++i) out[i] = char(uchar(p[i]));
}

// How many characters at the start of a and b are the same; memcmp where both are held alike.
qsizetype commonStart(TextSlice a, TextSlice b) {
    const qsizetype n = std::min(a.size(), b.size());
    return a.visit([&](auto x) {
        return b.visit([&](auto y) -> qsizetype {
            using X = std::remove_cvref_t<decltype(x)>;
            using Y = std::remove_cvref_t<decltype(y)>;
            qsizetype i = 0;
            if constexpr (std::is_same_v<X, Y>) {
                constexpr qsizetype kStep = 4096;
                const auto unit = sizeof(*x.data());
                // Whole steps while they are equal; the loop after this finds the exact place.
                // With the first difference at 5000, one step is taken and 904 characters are then
                // matched singly. Texts held differently have only that loop.
                while (i + kStep <= n && !std::memcmp(x.data() + i, y.data() + i, kStep * unit))
                    i += kStep;
            }
            while (i < n && QChar(x[i]) == QChar(y[i])) ++i;
            return i;
        });
    });
}

// The same for their ends.
qsizetype commonEnd(TextSlice a, TextSlice b) {
    const qsizetype n = std::min(a.size(), b.size());
    return a.visit([&](auto x) {
        return b.visit([&](auto y) -> qsizetype {
            using X = std::remove_cvref_t<decltype(x)>;
            using Y = std::remove_cvref_t<decltype(y)>;
            // Counted back from each end, since a and b may differ in length: the character i
            // places before the end is x[ex - 1 - i] in one and y[ey - 1 - i] in the other.
            const qsizetype ex = x.size(), ey = y.size();
            qsizetype i = 0;
            if constexpr (std::is_same_v<X, Y>) {
                constexpr qsizetype kStep = 4096;
                const auto unit = sizeof(*x.data());
                while (i + kStep <= n && !std::memcmp(x.data() + ex - i - kStep,
                                                      y.data() + ey - i - kStep, kStep * unit))
                    i += kStep;
            }
            while (i < n && QChar(x[ex - 1 - i]) == QChar(y[ey - 1 - i])) ++i;
            return i;
        });
    });
}

// The needle one byte a character, or none when a character of it does not fit: then no
// Latin-1 text holds it.
std::optional<std::string> narrowed(QStringView needle) {
    if (!fitsLatin1(needle))
        return std::nullopt;
    std::string narrow;
    appendLatin1(narrow, needle.utf16(), size_t(needle.size()));
    return narrow;
}

// Where QStringView::indexOf would find needle in text from `from`, or -1; a Latin-1 text is
// widened a window at a time, so that case folding finds what it finds in UTF-16.
qsizetype indexIn(TextSlice text, QStringView needle, qsizetype from, Qt::CaseSensitivity cs) {
    if (!text.isLatin1())
        return text.utf16().indexOf(needle, from, cs);
    const QLatin1StringView held = text.latin1();
    if (cs == Qt::CaseSensitive) {
        const std::optional<std::string> narrow = narrowed(needle);
        // find() takes a start past the end and gives npos, so `from` needs no check here.
        const size_t at =
            narrow ? std::string_view(held.data(), size_t(held.size())).find(*narrow, size_t(from))
                   : std::string_view::npos;
        return at == std::string_view::npos ? -1 : qsizetype(at);
    }
    constexpr qsizetype kWindow = qsizetype(kBlockUnits);
    QString window;
    // Windows begin kWindow apart but are needle.size() - 1 longer, so a match that begins at a
    // window's last start still lies whole in it. A needle of 5 gets windows of 65540 characters,
    // of which the first 65536 can start a match.
    for (qsizetype w = from; w + needle.size() <= held.size(); w += kWindow) {
        window = held.mid(w, kWindow + needle.size() - 1).toString();
        const qsizetype at = QStringView(window).indexOf(needle, 0, cs);
        if (at >= 0)
            return w + at;
    }
    return -1;
}

// Where QStringView::lastIndexOf would find needle starting at or before `from`, or -1.
qsizetype lastIndexIn(TextSlice text, QStringView needle, qsizetype from, Qt::CaseSensitivity cs) {
    if (!text.isLatin1())
        return text.utf16().lastIndexOf(needle, from, cs);
    const QLatin1StringView held = text.latin1();
    // Moved back to the last place where the whole needle fits, which keeps the windows inside the
    // text. A needle longer than the text makes it negative.
    from = std::min(from, held.size() - needle.size());
    if (from < 0)
        return -1;
    if (cs == Qt::CaseSensitive) {
        const std::optional<std::string> narrow = narrowed(needle);
        const size_t at =
            narrow ? std::string_view(held.data(), size_t(held.size())).rfind(*narrow, size_t(from))
                   : std::string_view::npos;
        return at == std::string_view::npos ? -1 : qsizetype(at);
    }
    constexpr qsizetype kWindow = qsizetype(kBlockUnits);
    QString window;
    // Each window covers the starts lo to last, and needle.size() - 1 characters more. From 100000
    // the first covers starts 34465 to 100000 and the next one ends at 34464, so no start is left
    // out or tried twice.
    for (qsizetype last = from; last >= 0; last -= kWindow) {
        const qsizetype lo = std::max<qsizetype>(0, last + 1 - kWindow);
        window = held.mid(lo, last + needle.size() - lo).toString();
        const qsizetype at = QStringView(window).lastIndexOf(needle, last - lo, cs);
        if (at >= 0)
            return lo + at;
    }
    return -1;
}

// A Latin-1 character's UTF-8.
char* latin1ToUtf8(const char* p, size_t n, char* out) {
    for (size_t i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        // Latin-1 bytes are the first 256 code points, so two bytes are enough: 0xE9 becomes 0xC3
        // 0xA9. The caller must have room for two bytes a character.
        if (c < 0x80) {
            *out++ = char(c);
        } else {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The bytes UTF-16 takes in UTF-8: a surrogate pair is four, an unpaired one the three of U+FFFD.
size_t utf8Length(std::u16string_view text) {
    size_t bytes = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1])) {
            bytes += 4;
            // The low half was counted with its high half.
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

int columnsOfSlice(TextSlice s) {
    return s.visit([](auto v) { return columnsOf(v); });
}

}  // namespace

// An unnamed file, gone with its last block: written once by the builder, then only read,
// from any thread (pread shares no file position).
class TextLines::SpillFile {
  public:
    // Null where there is no O_TMPFILE or the directory does not take such a file; the builder
    // then keeps its blocks in memory.
    static std::shared_ptr<SpillFile> create() {
#ifdef O_TMPFILE
        const char* env = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        const char* dir = env && *env ? env : "/tmp";
        const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::make_shared<SpillFile>(fd);
#endif
        return nullptr;
    }
    // Takes over fd, which the destructor closes; copying is deleted so that it is closed once.
    explicit SpillFile(int fd) : fd_(fd) {}
    ~SpillFile() {
        ::close(fd_);
    }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Whether a read back has failed: what was read then is not the text.
    bool failed() const {
        return warned_.load();
    }

    // Where the bytes went, or -1 when they could not all be written (the disk full).
    int64_t write(const void* data, size_t n) {
        // end_ moves only when all the bytes are written, so after a failure the next write begins
        // at the same place, over what was left there.
        const int64_t at = end_;
        for (size_t done = 0; done < n;) {
            // pwrite may take less than it was given, so the loop goes on from `done`; a call
            // broken off by a signal is made again.
            const ssize_t w = ::pwrite(fd_, static_cast<const char*>(data) + done, n - done,
                                       off_t(at + int64_t(done)));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return -1;
            done += size_t(w);
        }
        end_ += int64_t(n);
        return at;
    }
    // On false, data may be filled in part and must not be used as text.
    bool read(uint64_t at, void* data, size_t n) const {
        for (size_t done = 0; done < n;) {
            const ssize_t r =
                ::pread(fd_, static_cast<char*>(data) + done, n - done, off_t(at + done));
            if (r < 0 && errno == EINTR)
                continue;
            // Zero means the file ended before n bytes; errno says nothing then, hence the two
            // texts of the warning.
            if (r <= 0) {
                // exchange() gives the old value, so of several threads failing at once just one
                // prints the warning.
                if (!warned_.exchange(true))
                    qWarning(
                        "The view's scratch file could not be read back (%s): part of "
                        "the text shows as U+FFFD.",
                        r < 0 ? std::strerror(errno) : "it is shorter than written");
                return false;
            }
            done += size_t(r);
        }
        return true;
    }

  private:
    int fd_;
    // No lock guards it, so writing is for one thread.
    int64_t end_ = 0;
    // Set by the first read that fails and not reset, so it also answers failed(). Mutable because
    // read() is const, atomic because several threads may read.
    mutable std::atomic<bool> warned_{false};
};

// The new block has the place in the file and the counts of characters and lines, but neither text
// nor starts; held() finds the starts again by looking for LF. b is left as it was, and null means
// that nothing could be written.
std::shared_ptr<TextLines::Block> TextLines::Block::spill(const Block& b,
                                                          const std::shared_ptr<SpillFile>& file) {
    const int64_t at = b.wide_ ? file->write(b.utf16_.data(), 2 * b.utf16_.size())
                               : file->write(b.latin1_.data(), b.latin1_.size());
    if (at < 0)
        return nullptr;
    auto out = std::make_shared<Block>();
    out->wide_ = b.wide_;
    out->file_ = file;
    out->fileOffset_ = uint64_t(at);
    out->spilledSize_ = b.size();
    out->spilledLines_ = b.starts.size();
    return out;
}

// Fills the text of `to` and not its starts, so a block read this way serves for characters and
// offsets but not for lines.
void TextLines::Block::readInto(Block& to) const {
    to.wide_ = wide_;
    to.latin1_.clear();
    to.utf16_.clear();
    bool read;
    if (wide_) {
        to.utf16_.resize(spilledSize_);
        read = file_->read(fileOffset_, to.utf16_.data(), 2 * spilledSize_);
    } else {
        to.latin1_.resize(spilledSize_);
        read = file_->read(fileOffset_, to.latin1_.data(), spilledSize_);
    }
    if (read)
        return;
    // As many characters and lines as were written, so that every position stays where it was.
    to.latin1_.clear();
    // U+FFFD does not fit Latin-1, so the block turns wide whatever it was before.
    to.wide_ = true;
    // One LF fewer than lines: ten characters in three lines come back as two LF and eight U+FFFD.
    const size_t breaks = std::min(spilledSize_, spilledLines_ - 1);
    to.utf16_.assign(breaks, u'\n');
    to.utf16_.resize(spilledSize_, u'\uFFFD');
}

// For reading past many blocks, or from another thread: a spilled block goes into scratch and this
// block does not change. The result may be scratch itself, so it is good only until scratch is
// used again.
const TextLines::Block& TextLines::Block::readable(Block& scratch) const {
    if (!file_)
        return *this;
    readInto(scratch);
    return scratch;
}

// The copy stays in loaded_, so slices of it outlast the call, and the next call does not read the
// file. loaded_ is set without a lock, so two threads must not call this on one block; readable()
// is for that.
const TextLines::Block& TextLines::Block::held() const {
    if (!file_)
        return *this;
    if (!loaded_) {
        auto b = std::make_shared<Block>();
        readInto(*b);
        b->starts.reserve(spilledLines_);
        b->starts.push_back(0);
        for (size_t i = 0; i < b->size(); ++i)
            if (b->at(i) == u'\n')
                b->starts.push_back(uint32_t(i + 1));
        loaded_ = std::move(b);
    }
    return *loaded_;
}

// A view into the string in use, lost once the block changes. pos and n are not checked and must
// lie within the text.
TextSlice TextLines::Block::slice(size_t pos, size_t n) const {
    if (wide_)
        return QStringView(utf16_.data() + pos, qsizetype(n));
    return QLatin1StringView(latin1_.data() + pos, qsizetype(n));
}

void TextLines::Block::reserve(size_t units) {
    if (wide_)
        utf16_.reserve(units);
    else
        latin1_.reserve(units);
}

// Just one of the two strings holds text, the one wide_ tells. The swap gives back the memory of
// latin1_, which clear() could keep.
void TextLines::Block::widen() {
    utf16_.resize(latin1_.size());
    // Through uchar first, as char may be signed: 0xE9 would otherwise become 0xFFE9.
    for (size_t i = 0; i < latin1_.size(); ++i) utf16_[i] = char16_t(uchar(latin1_[i]));
    std::string().swap(latin1_);
    wide_ = true;
}

// One character past U+00FF turns the whole block wide. Later text that fits Latin-1 does not turn
// it back; that is left to narrowIfFits().
void TextLines::Block::append(const char16_t* p, size_t n) {
    if (!wide_ && !fitsLatin1(p, n))
        widen();
    if (wide_)
        utf16_.append(p, n);
    else
        appendLatin1(latin1_, p, n);
}

void TextLines::Block::append(TextSlice s) {
    if (s.isLatin1() && !wide_) {
        latin1_.append(s.latin1().data(), size_t(s.size()));
        return;
    }
    // Latin-1 text for a wide block: the bytes are widened one by one and the block stays wide.
    if (s.isLatin1()) {
        const size_t at = utf16_.size();
        utf16_.resize(at + size_t(s.size()));
        for (qsizetype i = 0; i < s.size(); ++i) utf16_[at + size_t(i)] = s[i].unicode();
        return;
    }
    // UTF-16 text may still fit Latin-1; the other append() looks, and so a narrow block can stay
    // narrow.
    append(s.utf16().utf16(), size_t(s.size()));
}

// Changes the text alone, as append(), erase() and truncate() do; the caller must put the starts
// right.
void TextLines::Block::insert(size_t pos, QStringView s) {
    if (!wide_ && !fitsLatin1(s))
        widen();
    if (wide_) {
        utf16_.insert(pos, s.utf16(), size_t(s.size()));
        return;
    }
    std::string narrow;
    appendLatin1(narrow, s.utf16(), size_t(s.size()));
    latin1_.insert(pos, narrow);
}

void TextLines::Block::erase(size_t pos, size_t n) {
    if (wide_)
        utf16_.erase(pos, n);
    else
        latin1_.erase(pos, n);
}

void TextLines::Block::truncate(size_t n) {
    if (wide_)
        utf16_.resize(n);
    else
        latin1_.resize(n);
}

// Goes back to Latin-1 as well, so the next block made here starts narrow whatever this one held.
void TextLines::Block::clear() {
    latin1_.clear();
    utf16_.clear();
    wide_ = false;
    starts.clear();
}

// Worth a look after a removal, which may have taken the last wide character. latin1_ is empty
// while the block is wide, so appending to it gives the whole text.
void TextLines::Block::narrowIfFits() {
    if (!wide_ || !fitsLatin1(utf16_.data(), utf16_.size()))
        return;
    appendLatin1(latin1_, utf16_.data(), utf16_.size());
    std::u16string().swap(utf16_);
    wide_ = false;
}

size_t TextLines::Block::slackBytes() const {
    return (latin1_.capacity() - latin1_.size()) + (utf16_.capacity() - utf16_.size()) * 2;
}

size_t TextLines::Block::utf8Length() const {
    if (wide_)
        return velmora::textview::utf8Length(utf16_);
    size_t bytes = latin1_.size();
    // A byte from 0x80 up takes one byte more in UTF-8, and the shift is 1 for just those: 0xE9 >>
    // 7 is 1, 0x41 >> 7 is 0.
    for (char c : latin1_) bytes += uchar(c) >> 7;
    return bytes;
}

// Returns the end of what was written; out needs room for three bytes a unit. A caller that takes
// the text in parts must not cut between the halves of a surrogate pair.
char* TextLines::Block::utf8(size_t pos, size_t n, char* out) const {
    if (!wide_)
        return latin1ToUtf8(latin1_.data() + pos, n, out);
    // Each piece on its own: a pair is never cut, and an unpaired surrogate is U+FFFD at once.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    return encoder.appendToBuffer(out, QStringView(utf16_.data() + pos, qsizetype(n)));
}

// Appends text to a block in the making, cutting blocks at line ends and making CR LF and lone
// CR LF; each block is kept in an allocation of its size, or taken from `like` where that holds
// the same at the same offset.
class BlockBuilder {
  public:
    // blocks and tally are emptied at once and filled as blocks are made. The builder keeps
    // references to them and a pointer to `like`, so all three must outlive its use.
    explicit BlockBuilder(std::vector<std::shared_ptr<TextLines::Block>>& blocks,
                          ColumnTally& tally, const TextLines* like = nullptr,
                          size_t spillAbove = SIZE_MAX)
        : blocks_(blocks), tally_(tally), like_(like), spillAbove_(spillAbove) {
        tally_.clear();
        blocks_.clear();
        // A quarter more than the cut, 81920 units, as a block runs on to the end of the line that
        // crosses 65536.
        making_.reserve(kBlockUnits + kBlockUnits / 4);
        making_.starts.push_back(0);
    }

    // The text may be cut anywhere between calls, since afterCr_ carries over. A CR breaks the
    // line at once; if the next unit, in this call or a later one, is LF, it is dropped, so the
    // two make one break.
    void feed(const char16_t* p, const char16_t* e) {
        while (p < e) {
            if (afterCr_) {
                afterCr_ = false;
                if (*p == u'\n') {
                    ++p;
                    continue;
                }
            }
            const char16_t* q = p;
            while (q < e && *q != u'\n' && *q != u'\r') ++q;
            making_.append(p, size_t(q - p));
            if (q == e)
                break;
            afterCr_ = *q == u'\r';
            breakLine();
            p = q + 1;
        }
    }

    // The last block is kept even when empty, so an empty text still has one block with one line.
    int finish() {
        keep();
        int lines = 0;
        for (const auto& b : blocks_) lines += int(b->lineCount());
        return lines;
    }

  private:
    void breakLine() {
        // At a cut the break is stored in neither block; readers put an LF between two blocks.
        // Below 65536 units it is stored, and the next line starts just after it.
        if (making_.size() >= kBlockUnits) {
            keep();
            making_.clear();
            making_.starts.push_back(0);
            return;
        }
        const char16_t lf = u'\n';
        making_.append(&lf, 1);
        making_.starts.push_back(uint32_t(making_.size()));
    }
    // The block made, or like's block at its offset if that holds the same.
    void keep() {
        const qsizetype start = offset_;
        // The one more is the implied LF, so offset_ counts as firstOffset_ does and can be
        // compared with that of `like`.
        offset_ += qsizetype(making_.size()) + 1;
        const size_t n = making_.starts.size();
        for (size_t i = 0; i < n; ++i) {
            // A line ends before its LF, one less than the next start; the last line ends with the
            // block.
            const size_t end = i + 1 < n ? making_.starts[i + 1] - 1 : making_.size();
            making_.slice(making_.starts[i], end - making_.starts[i]).visit([&](auto line) {
                tally_.add(columnsOf(line));
            });
        }
        // Added before `like` is asked, so blocks taken from there count towards spillAbove_ too.
        made_ += making_.bytes();
        if (like_) {
            // Offsets rise in both texts, so next_ only moves forward and the whole build passes
            // over like's blocks once.
            const auto& offsets = like_->firstOffset_;
            while (next_ < offsets.size() && offsets[next_] < start) ++next_;
            if (next_ < offsets.size() && offsets[next_] == start) {
                // Size first, as comparing the text may mean reading the block from its file.
                const std::shared_ptr<TextLines::Block>& same = like_->blocks_[next_];
                // Read as a worker may: like's blocks loaded for the view are not touched.
                if (same->size() == making_.size() &&
                    same->readable(scratch_).all() == making_.all()) {
                    // The block is now shared, not copied; changed() makes a copy when either text
                    // edits it.
                    blocks_.push_back(same);
                    return;
                }
            }
        }
        if (made_ >= spillAbove_ && !spillFailed_) {
            if (!file_) {
                // One file serves all blocks of the build. Those shared with `like` have a
                // use_count() above 1 and stay as they are, since replacing them here would free
                // no memory.
                file_ = TextLines::SpillFile::create();
                // Those made before the text was known to be large go too.
                for (auto& b : blocks_)
                    if (file_ && !b->isSpilled() && b.use_count() == 1)
                        spillOrKeep(b, *b);
            }
            std::shared_ptr<TextLines::Block> spilled;
            if (spillOrKeep(spilled, making_))
                return blocks_.push_back(std::move(spilled));
        }
        // A copy holds what it needs and no more.
        blocks_.push_back(std::make_shared<TextLines::Block>(making_));
    }
    // Whether `b` was written to the scratch file and `to` made its spilled form.
    bool spillOrKeep(std::shared_ptr<TextLines::Block>& to, const TextLines::Block& b) {
        // A failure is remembered, so later blocks go straight to memory and no further file is
        // tried for them.
        if (!file_) {
            spillFailed_ = true;
            return false;
        }
        auto spilled = TextLines::Block::spill(b, file_);
        if (!spilled) {
            spillFailed_ = true;
            return false;
        }
        // Set last, because `to` may be the pointer that owns `b`, and the write needs `b` alive.
        to = std::move(spilled);
        return true;
    }

    std::vector<std::shared_ptr<TextLines::Block>>& blocks_;
    ColumnTally& tally_;
    const TextLines* like_;
    size_t spillAbove_;
    std::shared_ptr<TextLines::SpillFile> file_;
    bool spillFailed_ = false;
    size_t made_ = 0;  // bytes of the blocks made so far
    TextLines::Block making_;
    TextLines::Block scratch_;
    size_t next_ = 0;       // the first of like's blocks that may start where the next does
    qsizetype offset_ = 0;  // where the block being made starts
    bool afterCr_ = false;
};

TextPos endOf(TextPos at, QStringView text) {
    qsizetype lastBreak = text.lastIndexOf(u'\n');
    if (lastBreak < 0)
        return {at.line, at.column + int(text.size())};
    return {at.line + int(text.count(u'\n')), int(text.size() - lastBreak - 1)};
}

QString withLfBreaks(QString text) {
    // CR LF has to go first: were lone CR replaced before it, each CR LF would become two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Even an empty text needs its one block, which locate() and characterCount() take for granted.
TextLines::TextLines() {
    setText({});
}

// The builder empties blocks_ before it reads, so text must not be a view into these blocks. With
// no spill limit given, the blocks stay in memory.
void TextLines::setText(QStringView text) {
    BlockBuilder builder(blocks_, tally_);
    builder.feed(text.utf16(), text.utf16() + text.size());
    lineCount_ = builder.finish();
    reindex();
}

// Built in a TextLines of its own, which replaces this one when complete; the blocks held before
// are not reused.
void TextLines::setUtf8(std::string_view utf8) {
    TextLinesBuilder builder;
    builder.append(utf8);
    *this = std::move(builder).finish();
}

// Edits come through here first, since another text may hold the same block: only the block
// touched is copied, not the text. firstLine_ and firstOffset_ may be wrong from the edit until
// reindex().
TextLines::Block& TextLines::changed(size_t block) {
    std::shared_ptr<Block>& b = blocks_[block];
    // A spilled block changed is held in memory from then on.
    if (b->isSpilled())
        b = std::make_shared<Block>(b->held());
    else if (b.use_count() > 1)
        b = std::make_shared<Block>(*b);
    return *b;
}

// The cost goes with the number of blocks, not the length of the text. Both lists rise strictly,
// because a block has at least one line and the LF after it counts even when it is empty; the
// binary searches need this.
void TextLines::reindex() {
    firstLine_.resize(blocks_.size());
    firstOffset_.resize(blocks_.size());
    int line = 0;
    qsizetype offset = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        firstLine_[b] = line;
        firstOffset_[b] = offset;
        line += int(blocks_[b]->lineCount());
        offset += qsizetype(blocks_[b]->size()) + 1;
    }
    lineCount_ = line;
}

TextLines::Where TextLines::locate(int line) const {
    line = std::clamp(line, 0, lineCount_ - 1);
    const auto it = std::upper_bound(firstLine_.begin(), firstLine_.end(), line);
    const size_t b = size_t(it - firstLine_.begin()) - 1;
    return {b, size_t(line - firstLine_[b])};
}

TextSlice TextLines::lineOf(const Block& b, size_t line) const {
    const size_t start = b.starts[line];
    const size_t end = line + 1 < b.starts.size() ? b.starts[line + 1] - 1 : b.size();
    return b.slice(start, end - start);
}

// The slice points into the block or its loaded copy, so it must not be used after that block is
// edited or released.
TextSlice TextLines::lineView(int i) const {
    const Where w = locate(i);
    return lineOf(blocks_[w.block]->held(), w.line);
}

// column is not checked; callers clamp the position first.
size_t TextLines::offsetIn(const Block& b, size_t line, int column) const {
    return b.starts[line] + size_t(column);
}

// An offset on an LF belongs to the line it ends, at the column past the last character, since the
// next line starts one further on.
TextPos TextLines::positionIn(size_t block, size_t offset) const {
    const Block& b = blocks_[block]->held();
    const auto it = std::upper_bound(b.starts.begin(), b.starts.end(), uint32_t(offset));
    const size_t line = size_t(it - b.starts.begin()) - 1;
    return {firstLine_[block] + int(line), int(offset - b.starts[line])};
}

TextPos TextLines::end() const {
    return {lineCount_ - 1, lineLength(lineCount_ - 1)};
}

// A negative line gives the start of the text and a line past the last gives its end, whatever the
// column. Otherwise only the column is brought into the line.
TextPos TextLines::clamp(TextPos p) const {
    if (p.line < 0)
        return {0, 0};
    if (p.line >= lineCount_)
        return end();
    return {p.line, std::clamp(p.column, 0, lineLength(p.line))};
}

QString TextLines::toPlainText() const {
    QString out;
    out.reserve(characterCount());
    // Spilled blocks pass through this one in turn, so writing out a large text does not leave it
    // loaded.
    Block scratch;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (b)
            out += u'\n';
        blocks_[b]->readable(scratch).all().visit([&](auto s) { out += s; });
    }
    return out;
}

std::string TextLines::toUtf8() const {
    std::string out;
    // Room for a text of one byte a character; a wider one grows as it comes.
    out.reserve(size_t(characterCount()));
    forEachUtf8Piece([&](std::string_view piece) { out.append(piece); });
    return out;
}

// A piece does not cut a surrogate pair, so it is valid UTF-8 by itself. The pieces share one
// buffer that is filled again, so `use` must copy what it wants to keep.
void TextLines::forEachUtf8Piece(const std::function<void(std::string_view)>& use) const {
    // Three bytes a unit at most, and the LF before a block.
    constexpr size_t kUnits = kPieceBytes / 3;
    // The spare bytes are for the unit added to keep a pair whole, which can take the piece past
    // its count by up to three.
    std::string piece(kPieceBytes + 4, '\0');
    char* p = piece.data();
    auto flush = [&] {
        if (p != piece.data())
            use(std::string_view(piece.data(), size_t(p - piece.data())));
        p = piece.data();
    };
    Block scratch;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b]->readable(scratch);
        if (b)
            *p++ = '\n';
        for (size_t at = 0; at < block.size();) {
            // Bytes already in the buffer are taken off as if they were units, which leaves room
            // for three bytes a unit: after 1000 bytes at most 86381 units follow, or 259143
            // bytes.
            size_t n =
                std::min(block.size() - at, kUnits - std::min(kUnits, size_t(p - piece.data())));
            // Full. The flush empties the buffer, so the next round takes at least one unit and
            // the loop gets on.
            if (n == 0) {
                flush();
                continue;
            }
            // A pair is encoded whole.
            if (at + n < block.size() && QChar::isHighSurrogate(block.at(at + n - 1)))
                ++n;
            p = block.utf8(at, n, p);
            at += n;
        }
        // Makes sure there is room for the LF before the next block, even through many empty ones.
        if (size_t(p - piece.data()) >= kUnits)
            flush();
    }
    flush();
}

QString TextLines::text(TextPos from, TextPos to) const {
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    const qsizetype start = offsetOf(from);
    const qsizetype size = offsetOf(to) - start;
    QString out;
    out.reserve(size);
    // The block that holds start. Stepping back is possible because the first offset is 0 and
    // start is not below it.
    const auto first = std::upper_bound(firstOffset_.begin(), firstOffset_.end(), start) - 1;
    Block scratch;
    for (size_t b = size_t(first - firstOffset_.begin()); out.size() < size; ++b) {
        if (b != size_t(first - firstOffset_.begin()))
            out += u'\n';
        // Only the first block is entered part way; later ones begin after start, so skip is 0.
        // When start is the LF after a block, that block gives nothing and the next one brings the
        // LF.
        const qsizetype skip = std::max<qsizetype>(0, start - firstOffset_[b]);
        blocks_[b]->readable(scratch).all().mid(skip, size - out.size()).visit([&](auto s) {
            out += s;
        });
    }
    return out;
}

// Line breaks must be LF, as withLfBreaks() gives them; a CR would stay in its line as a
// character. The place is clamped, and the end of the inserted text is returned.
TextPos TextLines::insert(TextPos at, QStringView text) {
    at = clamp(at);
    const Where w = locate(at.line);
    Block& b = changed(w.block);
    // Taken out while the line still has the width it was added with; the lines it turns into are
    // added once the starts are right.
    tally_.remove(columnsOfSlice(lineOf(b, w.line)));
    const size_t pos = offsetIn(b, w.line, at.column);
    const TextPos endPos = endOf(at, text);
    // Read before the block grows, should the text be a view into it.
    std::vector<uint32_t> added;
    // A line starts one after each LF. Text of "x", LF, "y" put in at 4 has its LF at 5, so the
    // new start is 6.
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', lf + 1))
        added.push_back(uint32_t(pos + size_t(lf) + 1));
    b.insert(pos, text);
    // Old lines after the place move by the length of the text. The new starts are final already,
    // so they go in after this loop.
    for (size_t i = w.line + 1; i < b.starts.size(); ++i) b.starts[i] += uint32_t(text.size());
    b.starts.insert(b.starts.begin() + qsizetype(w.line) + 1, added.begin(), added.end());
    for (size_t i = w.line; i <= w.line + added.size(); ++i)
        tally_.add(columnsOfSlice(lineOf(b, i)));
    // May replace the block `b` refers to, so it comes after the last use of b.
    splitIfLarge(w.block);
    reindex();
    return endPos;
}

void TextLines::remove(TextPos from, TextPos to) {
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    // Measured before anything changes. Every line touched goes, also the first and last, whose
    // remains join into one line that is added again at the end.
    for (int i = from.line; i <= to.line; ++i) tally_.remove(columnsOfSlice(lineView(i)));
    const Where wf = locate(from.line);
    const Where wt = locate(to.line);
    Block& first = changed(wf.block);
    const size_t posFrom = offsetIn(first, wf.line, from.column);
    if (wf.block == wt.block) {
        const size_t posTo = offsetIn(first, wt.line, to.column);
        first.erase(posFrom, posTo - posFrom);
        first.starts.erase(first.starts.begin() + qsizetype(wf.line) + 1,
                           first.starts.begin() + qsizetype(wt.line) + 1);
        for (size_t i = wf.line + 1; i < first.starts.size(); ++i)
            first.starts[i] -= uint32_t(posTo - posFrom);
    } else {
        // The first block keeps its head and takes over what follows posTo in the last one; blocks
        // between them go whole. The last block is only read, so it needs no copy even when
        // shared.
        const Block& last = blocks_[wt.block]->held();
        const size_t posTo = offsetIn(last, wt.line, to.column);
        first.truncate(posFrom);
        first.append(last.slice(posTo, last.size() - posTo));
        first.starts.resize(wf.line + 1);
        // A start s lies s - posTo after the cut, and the cut is now at posFrom: with posTo 50 and
        // posFrom 10, the start 60 becomes 20.
        for (size_t i = wt.line + 1; i < last.starts.size(); ++i)
            first.starts.push_back(uint32_t(last.starts[i] - posTo + posFrom));
        blocks_.erase(blocks_.begin() + qsizetype(wf.block) + 1,
                      blocks_.begin() + qsizetype(wt.block) + 1);
    }
    // Has to come before the split, which may free the block `first` refers to.
    tally_.add(columnsOfSlice(lineOf(first, wf.line)));
    first.narrowIfFits();
    // The tail of another block may have made this one too large, or the removal too small. Both
    // steps change the number of blocks, so reindex() comes last.
    splitIfLarge(wf.block);
    mergeIfSmall(wf.block);
    reindex();
}

// The block must be in memory with its starts right, as changed() and the edit leave it. Nothing
// is cut up to 131072 units, and a block of one line is not cut at whatever length.
void TextLines::splitIfLarge(size_t block) {
    const Block& big = *blocks_[block];
    if (big.size() <= 2 * kBlockUnits || big.starts.size() < 2)
        return;
    std::vector<std::shared_ptr<Block>> parts;
    const size_t n = big.starts.size();
    // Lines of 40000, 20000 and 90000 units make 150002 with their two LF. The first two end at
    // 60001 and fit one part; the third would end at 150002, so it gets its own.
    for (size_t i = 0; i < n;) {
        const size_t begin = big.starts[i];
        auto endOf = [&](size_t line) {
            return line + 1 < n ? big.starts[line + 1] - 1 : big.size();
        };
        // Lines while they fit, at least one: a long line ends up in a block of its own.
        size_t e = i + 1;
        while (e < n && endOf(e) - begin <= kBlockUnits) ++e;
        // Leaves out the LF of the part's last line, which becomes the implied one between two
        // blocks.
        const size_t end = endOf(e - 1);
        auto part = std::make_shared<Block>();
        // A part of a widened block holds one byte a character again where it can.
        part->append(big.slice(begin, end - begin));
        part->starts.reserve(e - i);
        for (size_t k = i; k < e; ++k) part->starts.push_back(uint32_t(big.starts[k] - begin));
        parts.push_back(std::move(part));
        i = e;
    }
    // Erasing may free `big`, so the parts are complete by now.
    blocks_.erase(blocks_.begin() + qsizetype(block));
    blocks_.insert(blocks_.begin() + qsizetype(block), std::make_move_iterator(parts.begin()),
                   std::make_move_iterator(parts.end()));
}

// Small is below 16384 units. Together the two must stay below 131072, so that with the LF between
// them the joined block is still not one splitIfLarge() would cut.
void TextLines::mergeIfSmall(size_t block) {
    // A block left small joins its next one, so that deleting does not leave crumbs.
    if (block + 1 >= blocks_.size() || blocks_[block]->size() >= kBlockUnits / 4 ||
        blocks_[block]->size() + blocks_[block + 1]->size() >= 2 * kBlockUnits)
        return;
    Block& a = changed(block);
    const Block& b = blocks_[block + 1]->held();
    // The implied LF becomes a stored one, so the next block's starts move by this block's size
    // and one more. Taken before `a` grows.
    const uint32_t shift = uint32_t(a.size() + 1);
    const char16_t lf = u'\n';
    a.append(&lf, 1);
    a.append(b.all());
    for (uint32_t s : b.starts) a.starts.push_back(s + shift);
    blocks_.erase(blocks_.begin() + qsizetype(block) + 1);
}

// Loads a spilled block, since the column counts from a line start and only held() has those.
qsizetype TextLines::offsetOf(TextPos p) const {
    p = clamp(p);
    const Where w = locate(p.line);
    return firstOffset_[w.block] + qsizetype(offsetIn(blocks_[w.block]->held(), w.line, p.column));
}

// An offset on the implied LF stays with the block before it: if block 0 has 5 characters, block 1
// starts at 6, and offset 5 is the end of block 0's last line.
TextPos TextLines::positionAt(qsizetype offset) const {
    offset = std::clamp<qsizetype>(offset, 0, characterCount());
    const auto it = std::upper_bound(firstOffset_.begin(), firstOffset_.end(), offset);
    const size_t b = size_t(it - firstOffset_.begin()) - 1;
    return positionIn(b, size_t(offset - firstOffset_[b]));
}

// No LF follows the last block, so none is added. Right only after reindex().
qsizetype TextLines::characterCount() const {
    return firstOffset_.back() + qsizetype(blocks_.back()->size());
}

std::optional<FoundText> TextLines::find(QStringView needle, TextPos from, FindDirection direction,
                                         Qt::CaseSensitivity cs) const {
    // Blocks meet at an LF, which a needle of one line never holds.
    if (needle.isEmpty() || needle.contains(u'\n'))
        return std::nullopt;
    from = clamp(from);
    return direction == FindDirection::Forward ? findForward(needle, from, cs)
                                               : findBackward(needle, from, cs);
}

std::optional<FoundText> TextLines::findForward(QStringView needle, TextPos from,
                                                Qt::CaseSensitivity cs) const {
    const Where w = locate(from.line);
    const size_t start = offsetIn(blocks_[w.block]->held(), w.line, from.column);
    Block scratch;
    // Round once: from the start point to the end, then from the top to where it began.
    for (size_t step = 0; step <= blocks_.size(); ++step) {
        // With three blocks and the start in block 1 the order is 1, 2, 0, 1. The last round takes
        // block 1 from its top, where a match may begin before the start point and reach over it.
        const size_t b = (w.block + step) % blocks_.size();
        const size_t skip = step == 0 ? start : 0;
        const qsizetype at =
            indexIn(blocks_[b]->readable(scratch).all(), needle, qsizetype(skip), cs);
        if (at < 0)
            continue;
        const bool wrapped = step > 0 && (b < w.block || (b == w.block && size_t(at) < start) ||
                                          step == blocks_.size());
        if (step == blocks_.size() && size_t(at) >= start)
            break;
        // Blocks passed over went through scratch; positionIn() loads the one with the match for
        // its line starts.
        return FoundText{positionIn(b, size_t(at)), positionIn(b, size_t(at) + needle.size()),
                         wrapped};
    }
    return std::nullopt;
}

std::optional<FoundText> TextLines::findBackward(QStringView needle, TextPos from,
                                                 Qt::CaseSensitivity cs) const {
    const Where w = locate(from.line);
    const size_t start = offsetIn(blocks_[w.block]->held(), w.line, from.column);
    const size_t n = blocks_.size();
    Block scratch;
    for (size_t step = 0; step <= n; ++step) {
        // n is added before the subtraction, as size_t cannot go below zero. With three blocks and
        // the start in block 1 the order is 1, 0, 2, 1.
        const size_t b = (w.block + n - step % n) % n;
        const TextSlice text = blocks_[b]->readable(scratch).all();
        qsizetype at = -1;
        if (step == 0) {
            // A match must begin before the start point, so searching again from the start of a
            // match finds the one before it. At 0 there is none, and -1 would mean the last
            // character to lastIndexOf().
            if (start > 0)
                at = lastIndexIn(text, needle, qsizetype(start) - 1, cs);
        } else if (!text.isEmpty()) {
            at = lastIndexIn(text, needle, text.size() - 1, cs);
        }
        if (at < 0)
            continue;
        const bool wrapped = step > 0 && (b > w.block || (b == w.block && size_t(at) >= start));
        if (step == n && size_t(at) < start)
            break;
        return FoundText{positionIn(b, size_t(at)), positionIn(b, size_t(at) + needle.size()),
                         wrapped};
    }
    return std::nullopt;
}

size_t TextLines::overheadBytes() const {
    size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) +
                   firstLine_.capacity() * sizeof(int) +
                   firstOffset_.capacity() * sizeof(qsizetype);
    for (const auto& b : blocks_) {
        bytes += sizeof(Block) + b->slackBytes() + b->starts.capacity() * sizeof(uint32_t);
        // Asked first, as held() would load the block just to measure it. A loaded copy counts in
        // full here, because its text is counted as spilled.
        if (b->isLoaded())
            bytes += b->held().bytes() + b->held().starts.capacity() * sizeof(uint32_t);
    }
    return bytes;
}

// A spilled block counts in spilledBytes() instead, even while a copy of it is loaded.
size_t TextLines::textBytes() const {
    size_t bytes = 0;
    for (const auto& b : blocks_)
        if (!b->isSpilled())
            bytes += b->bytes();
    return bytes;
}

size_t TextLines::spilledBytes() const {
    size_t bytes = 0;
    for (const auto& b : blocks_)
        if (b->isSpilled())
            bytes += b->bytes();
    return bytes;
}

// The mark is on the file, which many blocks share, so true speaks for the text and not for one
// block.
bool TextLines::readBackFailed() const {
    for (const auto& b : blocks_)
        if (b->isSpilled() && b->spillFile()->failed())
            return true;
    return false;
}

void TextLines::releaseLoadedOutside(int first, int last, std::initializer_list<int> keep) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (!blocks_[b]->isLoaded())
            continue;
        const int from = firstLine_[b], to = from + int(blocks_[b]->lineCount()) - 1;
        const bool shown = from <= last && to >= first;
        if (!shown && std::none_of(keep.begin(), keep.end(),
                                   [&](int line) { return line >= from && line <= to; }))
            blocks_[b]->release();
    }
}

// Shared means the same Block object; equal text in two blocks does not count. The other text's
// pointers are sorted so that each lookup is a binary search.
size_t TextLines::bytesSharedWith(const TextLines& other) const {
    std::vector<const Block*> theirs;
    for (const auto& b : other.blocks_) theirs.push_back(b.get());
    std::sort(theirs.begin(), theirs.end());
    size_t bytes = 0;
    for (const auto& b : blocks_)
        if (std::binary_search(theirs.begin(), theirs.end(), b.get()))
            bytes += b->bytes();
    return bytes;
}

size_t TextLines::wideBlockCount() const {
    return size_t(
        std::count_if(blocks_.begin(), blocks_.end(), [](const auto& b) { return b->isWide(); }));
}

// Counts characters, implied LF included, that are the same at the start and at the end. The two
// texts may be cut into blocks at different places, so each has its own block index and place, ia
// and pa, ib and pb.
TextLines::Difference TextLines::differenceOf(const TextLines& a, const TextLines& b) {
    const qsizetype na = a.characterCount(), nb = b.characterCount();
    const qsizetype most = std::min(na, nb);
    Difference d;
    // A block read as readable() gives it, read again only for another block.
    struct Reader {
        // Each side has its own scratch, as both blocks are needed at once.
        Block scratch;
        const Block* of = nullptr;
        const Block* read = nullptr;
        const Block& operator()(const std::shared_ptr<Block>& b) {
            if (of != b.get())
                read = &b->readable(scratch), of = b.get();
            return *read;
        }
    } readA, readB;
    // The character of a at an offset, read through readA, which most likely holds its block.
    auto charOfA = [&](qsizetype offset) -> QChar {
        const auto it = std::upper_bound(a.firstOffset_.begin(), a.firstOffset_.end(), offset);
        const size_t block = size_t(it - a.firstOffset_.begin()) - 1;
        const size_t at = size_t(offset - a.firstOffset_[block]);
        // An offset equal to the block's size is the implied LF after it.
        return at >= a.blocks_[block]->size() ? QChar(u'\n')
                                              : QChar(readA(a.blocks_[block]).at(at));
    };
    // Block by block from the start; a block both share is the same without a look.
    for (size_t ia = 0, ib = 0, pa = 0, pb = 0;;) {
        const Block& bx = *a.blocks_[ia];
        const Block& by = *b.blocks_[ib];
        if (pa == 0 && pb == 0 && a.blocks_[ia] == b.blocks_[ib]) {
            d.prefix += qsizetype(bx.size());
            pa = bx.size();
            pb = by.size();
        } else {
            const Block& x = readA(a.blocks_[ia]);
            const Block& y = readB(b.blocks_[ib]);
            const size_t n = std::min(x.size() - pa, y.size() - pb);
            const qsizetype same = commonStart(x.slice(pa, n), y.slice(pb, n));
            d.prefix += same;
            pa += size_t(same);
            pb += size_t(same);
            // Fewer than n means a difference inside the blocks; otherwise at least one of them
            // has come to its end.
            if (size_t(same) < n)
                break;
        }
        const bool endX = pa == bx.size(), endY = pb == by.size();
        if ((endX && ia + 1 == a.blocks_.size()) || (endY && ib + 1 == b.blocks_.size()))
            break;
        // Past a block's end comes the LF between it and the next.
        if ((endX ? u'\n' : readA(a.blocks_[ia]).at(pa)) !=
            (endY ? u'\n' : readB(b.blocks_[ib]).at(pb)))
            break;
        // One text may have this LF between blocks and the other inside one, so it is compared and
        // counted as a character like others.
        ++d.prefix;
        if (endX)
            ++ia, pa = 0;
        else
            ++pa;
        if (endY)
            ++ib, pb = 0;
        else
            ++pb;
    }
    // U+1F600 and U+1F601 share their high surrogate, so one unit is the same; it is given back,
    // and the difference holds whole characters.
    if (d.prefix > 0 && d.prefix < most && charOfA(d.prefix - 1).isHighSurrogate())
        --d.prefix;
    // From the end, not into the common start.
    const qsizetype room = most - d.prefix;
    for (size_t ia = a.blocks_.size() - 1, ib = b.blocks_.size() - 1, pa = a.blocks_[ia]->size(),
                pb = b.blocks_[ib]->size();
         d.suffix < room;) {
        const size_t n = std::min({pa, pb, size_t(room - d.suffix)});
        // A shared block is taken unread only when both stand at its end and room covers all of
        // it.
        const bool shared =
            a.blocks_[ia] == b.blocks_[ib] && pa == pb && pa == n && pa == a.blocks_[ia]->size();
        const Block& x = shared ? *a.blocks_[ia] : readA(a.blocks_[ia]);
        const Block& y = shared ? *b.blocks_[ib] : readB(b.blocks_[ib]);
        const qsizetype same =
            shared ? qsizetype(n) : commonEnd(x.slice(pa - n, n), y.slice(pb - n, n));
        d.suffix += same;
        pa -= size_t(same);
        pb -= size_t(same);
        if (size_t(same) < n || d.suffix == room)
            break;
        const bool startX = pa == 0, startY = pb == 0;
        if ((startX && ia == 0) || (startY && ib == 0))
            break;
        if ((startX ? u'\n' : x.at(pa - 1)) != (startY ? u'\n' : y.at(pb - 1)))
            break;
        ++d.suffix;
        if (startX)
            --ia, pa = a.blocks_[ia]->size();
        else
            --pa;
        if (startY)
            --ib, pb = b.blocks_[ib]->size();
        else
            --pb;
    }
    // The same from the other side: an end that begins with a low surrogate gives it back to the
    // changed middle.
    if (d.suffix > 0 && d.suffix < room && charOfA(na - d.suffix).isLowSurrogate())
        --d.suffix;
    return d;
}

// builder holds references to the blocks and tally of lines, so lines is declared first. State
// lives behind a pointer, so moving a TextLinesBuilder leaves those references good.
struct TextLinesBuilder::State {
    State(const TextLines* like, size_t spillAbove)
        : builder(lines.blocks_, lines.tally_, like, spillAbove) {}

    TextLines lines;
    BlockBuilder builder;
    QStringDecoder decoder{QStringDecoder::Utf8};
    std::u16string chunk;
};

TextLinesBuilder::TextLinesBuilder(size_t spillAboveBytes)
    : state_(std::make_unique<State>(nullptr, spillAboveBytes)) {}

// `like` is kept as a pointer and read as blocks are made, so it must live, unedited, until
// finish() is done.
TextLinesBuilder::TextLinesBuilder(const TextLines& like, size_t spillAboveBytes)
    : state_(std::make_unique<State>(&like, spillAboveBytes)) {}

// Defaulted here, where State is complete, as unique_ptr needs to delete it.
TextLinesBuilder::~TextLinesBuilder() = default;
TextLinesBuilder::TextLinesBuilder(TextLinesBuilder&&) noexcept = default;
TextLinesBuilder& TextLinesBuilder::operator=(TextLinesBuilder&&) noexcept = default;

void TextLinesBuilder::append(std::string_view utf8) {
    State& s = *state_;
    // The decoder keeps a character cut at a piece's end for the next piece, and the block
    // builder a CR for the LF that may follow.
    for (size_t at = 0; at < utf8.size();) {
        const size_t n = std::min(utf8.size() - at, kPieceBytes);
        // requiredSpace() is an upper bound. The text really decoded ends at `out`, so feed() goes
        // by that and not by the size of chunk.
        s.chunk.resize(size_t(s.decoder.requiredSpace(qsizetype(n))));
        const QByteArrayView bytes(utf8.data() + at, qsizetype(n));
        auto* out = s.decoder.appendToBuffer(reinterpret_cast<QChar*>(s.chunk.data()), bytes);
        s.builder.feed(s.chunk.data(), reinterpret_cast<const char16_t*>(out));
        at += n;
    }
}

// Ends the builder: state_ is null afterwards, so neither append() nor finish() may follow. The
// builder's finish() makes the last block, so it has to run before reindex().
TextLines TextLinesBuilder::finish() && {
    State& s = *state_;
    s.lines.lineCount_ = s.builder.finish();
    s.lines.reindex();
    TextLines lines = std::move(s.lines);
    state_.reset();
    return lines;
}

}  // namespace velmora::textview

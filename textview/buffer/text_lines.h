// A text view's content packed in large blocks with an index of line starts: a block whose
// characters all fit in Latin-1 holds one byte per character, any other UTF-16; a few bytes per
// line beyond the text, lines and offsets found in logarithmic time, and an edit costs the block
// it touches, never a pass over the whole document.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textview/buffer/column_tally.h"

namespace velmora::textview {

// A place in the text: a line and a UTF-16 column in it.
struct TextPos {
    int line = 0;
    int column = 0;
    auto operator<=>(const TextPos&) const = default;
};

// Where text inserted at `at` ends; its line breaks are LF.
TextPos endOf(TextPos at, QStringView text);

// The text with CR LF and lone CR made LF, the line breaks the model holds. U+2028 and U+2029
// are characters of their line.
QString withLfBreaks(QString text);

// A stretch of the text as a block holds it, one byte per character or UTF-16, counted in
// UTF-16 units as the rest of the model is. Valid until the next change of the text, or until
// the blocks read back from the scratch file are let go (releaseLoadedOutside).
class TextSlice {
  public:
    constexpr TextSlice() = default;
    TextSlice(QLatin1StringView s) : data_(s.data()), size_(s.size()), latin1_(true) {}
    TextSlice(QStringView s) : data_(s.utf16()), size_(s.size()) {}

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    bool isLatin1() const { return latin1_; }
    QChar operator[](qsizetype i) const {
        return latin1_ ? QChar(uchar(static_cast<const char*>(data_)[i]))
                       : QChar(static_cast<const char16_t*>(data_)[i]);
    }
    // The slice as held: latin1() while isLatin1(), utf16() otherwise.
    QLatin1StringView latin1() const {
        return latin1_ ? QLatin1StringView(static_cast<const char*>(data_), size_)
                       : QLatin1StringView();
    }
    QStringView utf16() const {
        return latin1_ ? QStringView() : QStringView(static_cast<const char16_t*>(data_), size_);
    }
    // Calls f with the slice as a QLatin1StringView or a QStringView.
    template <typename F>
    decltype(auto) visit(F&& f) const {
        return latin1_ ? f(QLatin1StringView(static_cast<const char*>(data_), size_))
                       : f(QStringView(static_cast<const char16_t*>(data_), size_));
    }
    // Cut as QStringView cuts, out-of-range parts left out.
    TextSlice mid(qsizetype pos, qsizetype n = -1) const {
        return visit([&](auto s) { return TextSlice(s.mid(pos, n)); });
    }
    TextSlice left(qsizetype n) const { return mid(0, n); }
    TextSlice right(qsizetype n) const { return mid(size_ - std::clamp<qsizetype>(n, 0, size_)); }
    QString toString() const {
        return visit([](auto s) { return s.toString(); });
    }
    // The slice as UTF-16: itself where a block holds it so, else widened into `holder`.
    QStringView utf16(QString& holder) const {
        if (!latin1_)
            return utf16();
        holder = toString();
        return holder;
    }

    friend bool operator==(const TextSlice& a, QStringView b) {
        return a.visit([&](auto s) { return s == b; });
    }
    friend bool operator==(const TextSlice& a, const TextSlice& b) {
        return b.visit([&](auto t) { return a.visit([&](auto s) { return s == t; }); });
    }

  private:
    const void* data_ = u"";
    qsizetype size_ = 0;
    bool latin1_ = false;
};

enum class FindDirection { Forward, Backward };

struct FoundText {
    TextPos from;
    TextPos to;
    bool wrapped = false;  // found only after going round the end (or the start)
};

// Inside a large text built by TextLinesBuilder, blocks may be kept in an unnamed scratch file
// rather than in memory; a read of a line or a position reads its block back and keeps it until
// releaseLoadedOutside. Whole-text reads (toUtf8, forEachUtf8Piece, text, find's scan,
// differenceOf) read such blocks into a buffer of their own and keep nothing; they alone may run
// on another thread while one thread reads lines and positions, e.g. a save on a worker while the
// view paints; no thread may change the text meanwhile.
class TextLines {
  public:
    TextLines();

    // Replace everything; split at CR LF, lone CR and LF.
    void setText(QStringView text);
    // A byte order mark at the very start is dropped, as decoding does; any later one is text.
    void setUtf8(std::string_view utf8);

    int lineCount() const { return lineCount_; }
    // Valid until the next change.
    TextSlice lineView(int i) const;
    QString line(int i) const { return lineView(i).toString(); }
    int lineLength(int i) const { return int(lineView(i).size()); }
    TextPos end() const;
    TextPos clamp(TextPos p) const;

    // The lines joined by LF, every other character as held.
    QString toPlainText() const;
    std::string toUtf8() const;
    // The text as toUtf8 gives it, in pieces of some hundred KiB, without a whole copy.
    void forEachUtf8Piece(const std::function<void(std::string_view)>& use) const;
    QString text(TextPos from, TextPos to) const;

    // `text` breaks lines at LF; returns where it ends.
    TextPos insert(TextPos at, QStringView text);
    void remove(TextPos from, TextPos to);

    // The widest line's width in columns.
    int widestColumns() const { return tally_.widest(); }

    // Offsets into the text joined by LF, for those who count that way (assistive tools).
    qsizetype offsetOf(TextPos p) const;
    TextPos positionAt(qsizetype offset) const;
    qsizetype characterCount() const;

    // The next match of a needle without LF after `from` (Forward) or the last one starting
    // before it (Backward), going round the text once.
    std::optional<FoundText> find(QStringView needle, TextPos from, FindDirection direction,
                                  Qt::CaseSensitivity cs) const;

    // What the store holds beyond the characters themselves, for its memory budget.
    size_t overheadBytes() const;
    // What the characters take: one byte each in a Latin-1 block, two in any other.
    size_t textBytes() const;
    // What of textBytes() is held in blocks `other` holds too.
    size_t bytesSharedWith(const TextLines& other) const;
    // How many blocks hold UTF-16, for tests of when a block widens.
    size_t wideBlockCount() const;
    // What of the characters is kept in the scratch file rather than in textBytes().
    size_t spilledBytes() const;
    // Whether a read of the scratch file has failed, so that what was read in its place (U+FFFD)
    // is not the text: a save must not write it.
    bool readBackFailed() const;
    // Lets go of the blocks read back from the scratch file, except those holding lines first to
    // last or one of `keep`; no TextSlice of this text may be alive. Whole-text reads on another
    // thread may go on meanwhile.
    void releaseLoadedOutside(int first, int last, std::initializer_list<int> keep = {});

    // Where two texts differ: the first `prefix` and the last `suffix` characters of both are
    // the same, the two not overlapping in either; found line by line from both ends.
    struct Difference {
        qsizetype prefix = 0;
        qsizetype suffix = 0;
    };
    static Difference differenceOf(const TextLines& a, const TextLines& b);

  private:
    class SpillFile;
    // Whole lines joined by LF; the LF between two blocks is not held. A block kept in the
    // scratch file holds only where it is there, its size and line count; it never changes.
    class Block {
      public:
        size_t size() const {
            return file_ ? spilledSize_ : wide_ ? utf16_.size() : latin1_.size();
        }
        size_t lineCount() const { return file_ ? spilledLines_ : starts.size(); }
        bool isSpilled() const { return file_ != nullptr; }
        const SpillFile* spillFile() const { return file_.get(); }
        // The block with its characters and line starts, read back and kept if spilled; not to
        // be called on a thread other than the one reading lines.
        const Block& held() const;
        // Its characters, read into `scratch` if spilled, keeping nothing: any thread. The
        // result's line starts are not filled in.
        const Block& readable(Block& scratch) const;
        bool isLoaded() const { return loaded_ != nullptr; }
        void release() const { loaded_.reset(); }
        // The block written to `file`, or null when that fails.
        static std::shared_ptr<Block> spill(const Block& b, const std::shared_ptr<SpillFile>& file);
        bool isWide() const { return wide_; }
        char16_t at(size_t i) const { return wide_ ? utf16_[i] : char16_t(uchar(latin1_[i])); }
        TextSlice slice(size_t pos, size_t n) const;
        TextSlice all() const { return slice(0, size()); }
        void reserve(size_t units);
        void append(const char16_t* p, size_t n);
        void append(TextSlice s);
        void insert(size_t pos, QStringView s);
        void erase(size_t pos, size_t n);
        void truncate(size_t n);
        // Empty, keeping what it reserved.
        void clear();
        // Back to one byte a character, once all fit again.
        void narrowIfFits();
        size_t slackBytes() const;
        size_t bytes() const { return (wide_ ? 2 : 1) * size(); }
        // Its characters from pos as UTF-8 written at out; returns the end.
        char* utf8(size_t pos, size_t n, char* out) const;
        size_t utf8Length() const;

        std::vector<uint32_t> starts;  // of its lines; starts[0] == 0

      private:
        void widen();
        void readInto(Block& to) const;

        std::string latin1_;
        std::u16string utf16_;
        bool wide_ = false;
        std::shared_ptr<SpillFile> file_;
        uint64_t fileOffset_ = 0;
        size_t spilledSize_ = 0;
        size_t spilledLines_ = 0;
        mutable std::shared_ptr<const Block> loaded_;
    };
    struct Where {
        size_t block;
        size_t line;  // within the block
    };
    friend class BlockBuilder;
    friend class TextLinesBuilder;

    // The block to change, first copied if another text shares it.
    Block& changed(size_t block);

    Where locate(int line) const;
    size_t offsetIn(const Block& b, size_t line, int column) const;
    TextPos positionIn(size_t block, size_t offset) const;
    TextSlice lineOf(const Block& b, size_t line) const;
    void splitIfLarge(size_t block);
    void mergeIfSmall(size_t block);
    void reindex();
    std::optional<FoundText> findForward(QStringView needle, TextPos from,
                                         Qt::CaseSensitivity cs) const;
    std::optional<FoundText> findBackward(QStringView needle, TextPos from,
                                          Qt::CaseSensitivity cs) const;

    // A text built beside this one may share the blocks they hold alike; a block is changed
    // only while no other text holds it.
    std::vector<std::shared_ptr<Block>> blocks_;
    std::vector<int> firstLine_;          // of each block
    std::vector<qsizetype> firstOffset_;  // of each block in the joined text
    int lineCount_ = 1;
    ColumnTally tally_;
};

// A text put together from UTF-8 pieces, on any thread, to be handed to a view whole. A piece
// may end inside a character or between the CR and LF of a line end. Each piece is decoded into
// the blocks as it comes: beyond the text, the builder holds a few hundred KiB at most.
// Once the blocks made reach `spillAboveBytes`, they and all after them are written to an
// unnamed scratch file in $TMPDIR (or /tmp) and read back when needed; where no scratch file
// can be made or written, they stay in memory.
inline constexpr size_t kSpillAboveBytes = size_t(8) << 20;

class TextLinesBuilder {
  public:
    explicit TextLinesBuilder(size_t spillAboveBytes = kSpillAboveBytes);
    // Each block that comes out as `like` holds it, at the same place, is shared with it rather
    // than kept twice: a text built again costs no more memory. `like` is read, never changed,
    // and must not change until finish.
    explicit TextLinesBuilder(const TextLines& like, size_t spillAboveBytes = kSpillAboveBytes);
    ~TextLinesBuilder();
    TextLinesBuilder(TextLinesBuilder&&) noexcept;
    TextLinesBuilder& operator=(TextLinesBuilder&&) noexcept;

    void append(std::string_view utf8);
    TextLines finish() &&;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora::textview

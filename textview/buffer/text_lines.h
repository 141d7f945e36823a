// A text view's content packed in large blocks of UTF-16 with an index of line starts: a few
// bytes per line beyond the text, lines and offsets found in logarithmic time, and an edit
// costs the block it touches, never a pass over the whole document.
#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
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

enum class FindDirection { Forward, Backward };

struct FoundText {
    TextPos from;
    TextPos to;
    bool wrapped = false;  // found only after going round the end (or the start)
};

class TextLines {
  public:
    TextLines();

    // Replace everything; split at CR LF, lone CR and LF.
    void setText(QStringView text);
    // A byte order mark at the very start is dropped, as decoding does; any later one is text.
    void setUtf8(std::string_view utf8);

    int lineCount() const { return lineCount_; }
    // Valid until the next change.
    QStringView lineView(int i) const;
    QString line(int i) const { return lineView(i).toString(); }
    int lineLength(int i) const { return int(lineView(i).size()); }
    TextPos end() const;
    TextPos clamp(TextPos p) const;

    // The lines joined by LF, every other character as held.
    QString toPlainText() const;
    std::string toUtf8() const;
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

  private:
    // Whole lines joined by LF; the LF between two blocks is not held.
    struct Block {
        std::u16string text;
        std::vector<uint32_t> starts;  // of its lines; starts[0] == 0
    };
    struct Where {
        size_t block;
        size_t line;  // within the block
    };
    friend class BlockBuilder;

    Where locate(int line) const;
    size_t offsetIn(const Block& b, size_t line, int column) const;
    TextPos positionIn(size_t block, size_t offset) const;
    QStringView lineOf(const Block& b, size_t line) const;
    void splitIfLarge(size_t block);
    void mergeIfSmall(size_t block);
    void reindex();
    void fillTally();
    std::optional<FoundText> findForward(QStringView needle, TextPos from,
                                         Qt::CaseSensitivity cs) const;
    std::optional<FoundText> findBackward(QStringView needle, TextPos from,
                                          Qt::CaseSensitivity cs) const;

    std::vector<Block> blocks_;
    std::vector<int> firstLine_;          // of each block
    std::vector<qsizetype> firstOffset_;  // of each block in the joined text
    int lineCount_ = 1;
    ColumnTally tally_;
};

// A text put together from UTF-8 pieces, on any thread, to be handed to a view whole. A piece
// may end inside a character or between the CR and LF of a line end.
class TextLinesBuilder {
  public:
    void append(std::string_view utf8);
    TextLines finish() &&;

  private:
    std::string pending_;
};

}  // namespace velmora::textview

// A text view's content as a vector of lines, edited in place: an edit costs the text it
// touches (and at most one shift of line entries), never a pass over the whole document.
#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "window/column_tally.h"

namespace velmora::window {

// A place in the text: a line and a UTF-16 column in it.
struct TextPos {
    int line = 0;
    int column = 0;
    auto operator<=>(const TextPos&) const = default;
};

// Where text inserted at `at` ends; its line breaks are LF.
TextPos endOf(TextPos at, QStringView text);

// The text with CR LF, lone CR and U+2029 made LF, the line breaks the model holds.
QString withLfBreaks(QString text);

inline constexpr int kTabColumns = 8;

// A line's width in columns, tabs reaching the next tab stop.
int columnsOf(QStringView line);

class TextLines {
  public:
    TextLines();

    // Replace everything; split at CR LF, lone CR, LF and U+2029.
    void setText(QStringView text);
    void setUtf8(std::string_view utf8);

    int lineCount() const { return int(lines_.size()); }
    const QString& line(int i) const { return lines_[size_t(i)]; }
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

  private:
    void fillTally();

    std::vector<QString> lines_;
    ColumnTally tally_;
};

}  // namespace velmora::window

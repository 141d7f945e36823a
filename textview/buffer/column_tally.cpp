/*
 * Measures lines in columns and tallies how many have each width, so that the widest is known as
 * lines come and go. Widths below kDense are counted in an array indexed by width, the others in
 * an ordered map. Each remove must match an earlier add of the same width.
 */
#include "textview/buffer/column_tally.h"

namespace velmora::textview {

namespace {

template <typename View>
int columnsIn(View line) {
    // Most lines hold no tab; a long one is then measured without a pass of its own.
    qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return int(line.size());
    int columns = int(tab);
    // A tab goes to the next multiple of kTabColumns, a full step when already on one: were it 4,
    // column 2 would go to 4 and column 4 to 8.
    for (qsizetype i = tab; i < line.size(); ++i)
        columns = QChar(line[i]) == u'\t' ? (columns / kTabColumns + 1) * kTabColumns : columns + 1;
    return columns;
}

}  // namespace

int columnsOf(QStringView line) {
    return columnsIn(line);
}

int columnsOf(QLatin1StringView line) {
    return columnsIn(line);
}

int& ColumnTally::count(int columns) {
    if (columns >= kDense)
        return wide_[columns];
    if (columns >= int(dense_.size()))
        dense_.resize(columns + 1);
    return dense_[columns];
}

void ColumnTally::add(int columns) {
    ++count(columns);
    if (columns > widest_)
        widest_ = columns;
}

void ColumnTally::remove(int columns) {
    bool gone = false;
    if (columns >= kDense) {
        auto it = wide_.find(columns);
        if (it != wide_.end() && --it->second == 0) {
            // An entry at zero must not stay, as findWidest takes the map's last key without
            // looking at its count.
            wide_.erase(it);
            gone = true;
        }
    } else if (columns < int(dense_.size()) && dense_[columns] > 0) {
        gone = --dense_[columns] == 0;
    }
    if (gone && columns == widest_)
        findWidest();
}

void ColumnTally::clear() {
    dense_.clear();
    wide_.clear();
    widest_ = 0;
}

void ColumnTally::findWidest() {
    if (!wide_.empty()) {
        widest_ = wide_.rbegin()->first;
        return;
    }
    int w = int(dense_.size()) - 1;
    while (w > 0 && dense_[w] == 0) --w;
    widest_ = w < 0 ? 0 : w;
}

}  // namespace velmora::textview

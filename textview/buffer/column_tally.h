// How many lines have each width in columns, so that the widest line is known after any edit
// without measuring the others.
#pragma once

#include <QLatin1StringView>
#include <QStringView>
#include <map>
#include <vector>

namespace velmora::textview {

inline constexpr int kTabColumns = 8;

// A line's width in columns, tabs reaching the next tab stop.
int columnsOf(QStringView line);
int columnsOf(QLatin1StringView line);

class ColumnTally {
  public:
    void add(int columns);
    void remove(int columns);
    void clear();
    int widest() const { return widest_; }

  private:
    int& count(int columns);
    void findWidest();

    // Most lines are short: a plain array for them, a map for the rare long ones.
    static constexpr int kDense = 4096;
    std::vector<int> dense_;
    std::map<int, int> wide_;
    int widest_ = 0;
};

}  // namespace velmora::textview

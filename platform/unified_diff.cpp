#include "platform/unified_diff.h"

#include <deque>
#include <utility>
#include <vector>

namespace velmora::platform {

std::optional<DiffLine> TextLineSource::next() {
    if (at_ >= text_.size())
        return std::nullopt;
    size_t lf = text_.find('\n', at_);
    DiffLine line;
    if (lf == std::string_view::npos) {
        line.text = std::string(text_.substr(at_));
        line.ended = false;
        at_ = text_.size();
        return line;
    }
    size_t end = lf > at_ && text_[lf - 1] == '\r' ? lf - 1 : lf;
    line.text = std::string(text_.substr(at_, end - at_));
    at_ = lf + 1;
    return line;
}

namespace {

// How far ahead a change is looked past for the lines where both texts agree again.
constexpr size_t kWindow = 256;
// Lines that must agree after a candidate point, so that a repeated line is no false match.
constexpr size_t kConfirm = 2;

// The lines read ahead of one text.
class Ahead {
  public:
    explicit Ahead(LineSource& source) : source_(source) {}
    // The line i places ahead; none past the end.
    const DiffLine* at(size_t i) {
        while (held_.size() <= i && !ended_) {
            std::optional<DiffLine> line = source_.next();
            if (!line)
                ended_ = true;
            else
                held_.push_back(std::move(*line));
        }
        return i < held_.size() ? &held_[i] : nullptr;
    }
    DiffLine take() {
        DiffLine line = std::move(held_.front());
        held_.pop_front();
        return line;
    }

  private:
    LineSource& source_;
    std::deque<DiffLine> held_;
    bool ended_ = false;
};

struct Marked {
    char mark;
    DiffLine line;
};

class HunkWriter {
  public:
    HunkWriter(const DiffNames& names, std::ostream& out, size_t context)
        : names_(names), out_(out), context_(context) {}

    void same(DiffLine line) {
        ++lineBefore_;
        ++lineAfter_;
        if (!open_) {
            lead_.push_back(std::move(line));
            if (lead_.size() > context_)
                lead_.pop_front();
            return;
        }
        hunk_.push_back({' ', std::move(line)});
        // Past twice the context the next change is a hunk of its own.
        if (++run_ > 2 * context_)
            closeHunk();
    }
    void removed(DiffLine line) {
        change();
        ++lineBefore_;
        hunk_.push_back({'-', std::move(line)});
    }
    void added(DiffLine line) {
        change();
        ++lineAfter_;
        hunk_.push_back({'+', std::move(line)});
    }
    bool finish() {
        if (open_) {
            size_t drop = run_ > context_ ? run_ - context_ : 0;
            hunk_.resize(hunk_.size() - drop);
            write(hunk_.size());
        }
        return any_;
    }

  private:
    void change() {
        run_ = 0;
        if (open_)
            return;
        open_ = true;
        firstBefore_ = lineBefore_ - lead_.size();
        firstAfter_ = lineAfter_ - lead_.size();
        for (DiffLine& l : lead_) hunk_.push_back({' ', std::move(l)});
        lead_.clear();
    }
    // The hunk up to the context after its last change; the last lines read lead the next.
    void closeHunk() {
        size_t keep = hunk_.size() - run_ + context_;
        write(keep);
        for (size_t i = hunk_.size() - context_; i < hunk_.size(); ++i)
            lead_.push_back(std::move(hunk_[i].line));
        hunk_.clear();
        open_ = false;
        run_ = 0;
    }
    static std::string range(size_t first, size_t count) {
        // An empty range is named by the line before it, as diff -u names it.
        if (count == 0)
            return std::to_string(first == 0 ? 0 : first - 1) + ",0";
        if (count == 1)
            return std::to_string(first);
        return std::to_string(first) + "," + std::to_string(count);
    }
    void write(size_t lines) {
        if (!any_)
            out_ << "--- " << names_.before << "\n+++ " << names_.after << '\n';
        any_ = true;
        size_t before = 0, after = 0;
        for (size_t i = 0; i < lines; ++i) {
            before += hunk_[i].mark != '+';
            after += hunk_[i].mark != '-';
        }
        out_ << "@@ -" << range(firstBefore_ + 1, before) << " +" << range(firstAfter_ + 1, after)
             << " @@\n";
        for (size_t i = 0; i < lines; ++i) {
            out_ << hunk_[i].mark << hunk_[i].line.text << '\n';
            if (!hunk_[i].line.ended)
                out_ << "\\ No newline at end of file\n";
        }
    }

    const DiffNames& names_;
    std::ostream& out_;
    size_t context_;
    std::deque<DiffLine> lead_;  // the last same lines, while no hunk is open
    std::vector<Marked> hunk_;
    bool open_ = false;
    size_t run_ = 0;         // same lines since the hunk's last change
    size_t lineBefore_ = 0;  // lines of each text passed so far
    size_t lineAfter_ = 0;
    size_t firstBefore_ = 0;  // lines before the open hunk's first
    size_t firstAfter_ = 0;
    bool any_ = false;
};

// Whether the texts agree from i and j on, for a few lines or to both their ends.
bool agreeFrom(Ahead& a, Ahead& b, size_t i, size_t j) {
    for (size_t k = 0; k <= kConfirm; ++k) {
        const DiffLine* x = a.at(i + k);
        const DiffLine* y = b.at(j + k);
        if (!x || !y)
            return !x && !y;
        if (!(*x == *y))
            return false;
    }
    return true;
}

// The nearest lines ahead from which both agree again, nearest by the lines passed over.
std::pair<size_t, size_t> resync(Ahead& a, Ahead& b) {
    // Past the end of one, the rest of the other is all removed or all added.
    if (!a.at(0) || !b.at(0))
        return {a.at(0) ? 1 : 0, b.at(0) ? 1 : 0};
    for (size_t d = 1; d <= 2 * kWindow; ++d)
        for (size_t i = d > kWindow ? d - kWindow : 0; i <= d && i <= kWindow; ++i) {
            size_t j = d - i;
            const DiffLine* x = a.at(i);
            const DiffLine* y = b.at(j);
            if ((x == nullptr) != (y == nullptr) || (x && !(*x == *y)))
                continue;
            if (agreeFrom(a, b, i, j))
                return {i, j};
        }
    // None in the window: the first lines are taken for replaced.
    return {a.at(0) ? 1 : 0, b.at(0) ? 1 : 0};
}

}  // namespace

bool writeUnifiedDiff(LineSource& before, LineSource& after, const DiffNames& names,
                      std::ostream& out, size_t context) {
    Ahead a(before), b(after);
    HunkWriter hunks(names, out, context);
    for (;;) {
        const DiffLine* x = a.at(0);
        const DiffLine* y = b.at(0);
        if (!x && !y)
            break;
        if (x && y && *x == *y) {
            a.take();
            hunks.same(b.take());
            continue;
        }
        auto [skipA, skipB] = resync(a, b);
        for (size_t i = 0; i < skipA; ++i) hunks.removed(a.take());
        for (size_t j = 0; j < skipB; ++j) hunks.added(b.take());
    }
    return hunks.finish();
}

}  // namespace velmora::platform

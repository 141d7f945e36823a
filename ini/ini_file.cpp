#include "ini/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"

namespace velmora::ini {

namespace {

// Beyond this many differing lines, or this many steps of the search, the lines between the
// first and the last change are taken as changed: the search for the fewest changes costs
// memory by the square of their number and time by their number times the lines.
constexpr int kMaxEdits = 2048;
constexpr long kMaxSteps = 50'000'000;

using platform::Line;

// The lines of a text, or of the bytes of UTF-16 or UTF-32 text whose code units have the form
// given.
std::vector<Line> splitLines(std::string_view t, platform::UnitForm form = {}) {
    std::vector<Line> lines;
    lines.reserve(size_t(std::count(t.begin(), t.end(), '\n')) + 1);
    platform::LineScanner scanner(t, form);
    while (std::optional<Line> line = scanner.next()) lines.push_back(*line);
    return lines;
}

using Matches = std::vector<std::pair<int, int>>;
using LinesEqual = std::function<bool(int, int)>;

// The equal pairs along a path found by the search below; trace[d][k + d] is the furthest x
// reached on diagonal k = x - y with d changes.
Matches walkBack(const std::vector<std::vector<int>>& trace, int n, int m) {
    Matches out;
    int x = n, y = m;
    for (int d = int(trace.size()) - 1; d > 0; --d) {
        auto prev = [&](int k) { return trace[size_t(d - 1)][size_t(k + d - 1)]; };
        int k = x - y;
        int prevK = (k == -d || (k != d && prev(k - 1) < prev(k + 1))) ? k + 1 : k - 1;
        int prevX = prev(prevK);
        int startX = prevK == k + 1 ? prevX : prevX + 1;
        while (x > startX) out.emplace_back(--x, --y);
        x = prevX;
        y = prevX - prevK;
    }
    while (x > 0 && y > 0) out.emplace_back(--x, --y);
    std::reverse(out.begin(), out.end());
    return out;
}

// Lines of a (n) paired with equal lines of b (m) along a shortest edit script; none when more
// than maxEdits lines differ or the search would take more than maxSteps.
std::optional<Matches> shortestScript(int n, int m, const LinesEqual& equal, int maxEdits,
                                      long maxSteps) {
    std::vector<std::vector<int>> trace;
    const int limit = std::min(n + m, maxEdits);
    long steps = 0;
    for (int d = 0; d <= limit; ++d) {
        std::vector<int> v(size_t(2 * d + 1));
        auto prev = [&](int k) { return trace[size_t(d - 1)][size_t(k + d - 1)]; };
        for (int k = -d; k <= d; k += 2) {
            int x = d == 0                                               ? 0
                    : (k == -d || (k != d && prev(k - 1) < prev(k + 1))) ? prev(k + 1)
                                                                         : prev(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && equal(x, y)) ++x, ++y, ++steps;
            if (++steps > maxSteps)
                return std::nullopt;
            v[size_t(k + d)] = x;  // NOLINT(bugprone-misplaced-widening-cast): 0 <= k + d <= 2d
            if (x >= n && y >= m) {
                trace.push_back(std::move(v));
                return walkBack(trace, n, m);
            }
        }
        trace.push_back(std::move(v));
    }
    return std::nullopt;
}

// For each line now, the line of the file it is, if any, in order.
std::vector<std::optional<size_t>> matchLines(const std::vector<Line>& was,
                                              const std::vector<Line>& now) {
    std::vector<std::optional<size_t>> match(now.size());
    const size_t n = was.size(), m = now.size();
    size_t head = 0;
    while (head < n && head < m && was[head].text == now[head].text) {
        match[head] = head;
        ++head;
    }
    size_t tail = 0;
    while (tail < n - head && tail < m - head && was[n - 1 - tail].text == now[m - 1 - tail].text) {
        match[m - 1 - tail] = n - 1 - tail;
        ++tail;
    }
    const int a = int(n - head - tail), b = int(m - head - tail);
    if (a == 0 || b == 0)
        return match;
    std::hash<std::string_view> hash;
    std::vector<size_t> ha(static_cast<size_t>(a)), hb(static_cast<size_t>(b));
    for (int i = 0; i < a; ++i) ha[size_t(i)] = hash(was[head + size_t(i)].text);
    for (int j = 0; j < b; ++j) hb[size_t(j)] = hash(now[head + size_t(j)].text);
    auto equal = [&](int i, int j) {
        return ha[size_t(i)] == hb[size_t(j)] &&
               was[head + size_t(i)].text == now[head + size_t(j)].text;
    };
    if (std::optional<Matches> pairs = shortestScript(a, b, equal, kMaxEdits, kMaxSteps))
        for (auto [i, j] : *pairs) match[head + size_t(j)] = head + size_t(i);
    return match;
}

platform::TextFormat only(platform::TextFormat format, bool bom, bool eofMark) {
    format.bom = bom;
    format.eofMark = eofMark;
    return format;
}

// The file taken apart: its text's lines and, where they pair up, each line's own bytes.
// Not to be moved: the lines point into the text and the bytes.
class Original {
  public:
    explicit Original(const std::string& bytes) : decoded_(platform::decodeText(bytes)) {
        lines = splitLines(decoded_.text);
        const platform::TextFormat& f = decoded_.format;
        plain = only(f, false, false);
        std::string cr = platform::encodeText("\r", plain), lf = platform::encodeText("\n", plain);
        std::string bom = platform::encodeText("", only(f, f.bom, false));
        std::string mark = platform::encodeText("", only(f, false, f.eofMark));
        std::string_view all(bytes);
        if (cr.size() != lf.size() || cr.empty() || all.size() < bom.size() + mark.size() ||
            !all.starts_with(bom) || !all.ends_with(mark))
            return;
        head = all.substr(0, bom.size());
        tail = all.substr(all.size() - mark.size());
        std::vector<Line> pieces =
            splitLines(all.substr(head.size(), all.size() - head.size() - tail.size()),
                       platform::unitForm(f.encoding));
        if (pieces.size() != lines.size())
            return;
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].end.size() != lines[i].end.size() * cr.size())
                return;
        ownBytes = std::move(pieces);
        paired = true;
    }
    Original(const Original&) = delete;
    Original& operator=(const Original&) = delete;

    const platform::TextFormat& format() const { return decoded_.format; }

    std::vector<Line> lines;
    std::vector<Line> ownBytes;  // one per line, when the bytes paired up with the lines
    bool paired = false;
    std::string_view head, tail;  // byte order mark, end-of-file mark
    platform::TextFormat plain;   // the encoding alone

  private:
    platform::DecodedText decoded_;
};

// What a line now ends with: its own end, or that of the line whose place it takes, or the
// file's first one where that had none and more follows, or where it is new.
std::string_view endOf(const Original& o, const std::optional<size_t>& was, bool last) {
    if (was && (!o.lines[*was].end.empty() || last))
        return o.lines[*was].end;
    return o.format().lineEnd;
}

// For each line now that is not one of the file, the line of the file whose place it takes, if
// any: the k-th line of a run of new lines takes the place of the k-th line of the run of lines
// gone between the same two kept lines, as a line edited in place does.
std::vector<std::optional<size_t>> placesTaken(const std::vector<std::optional<size_t>>& match,
                                               size_t fileLines) {
    std::vector<std::optional<size_t>> taken(match.size());
    size_t nextOld = 0;  // the first line of the file after the last kept one
    for (size_t j = 0; j < match.size();) {
        if (match[j]) {
            nextOld = *match[j] + 1;
            ++j;
            continue;
        }
        size_t end = j;
        while (end < match.size() && !match[end]) ++end;
        const size_t limit = end < match.size() ? *match[end] : fileLines;
        for (size_t old = nextOld; j < end; ++j, ++old)
            if (old < limit)
                taken[j] = old;
    }
    return taken;
}

// The format of a save as UTF-8: a UTF-8 byte order mark stays, the end-of-file mark too.
platform::TextFormat asUtf8(const platform::TextFormat& f) {
    platform::TextFormat out = f;
    out.encoding = platform::Encoding::Utf8;
    out.bom = f.bom && !platform::isUnitEncoding(f.encoding);
    return out;
}

// A NUL, then the first character the encoding cannot hold, each with its line.
std::optional<SaveHindrance> hindranceInText(std::string_view viewText,
                                             platform::Encoding encoding) {
    if (size_t nul = viewText.find('\0'); nul != std::string_view::npos)
        return SaveHindrance{SaveHindrance::Kind::Nul, platform::lineOf(viewText, nul)};
    if (!platform::firstCharacterNotIn(viewText, encoding))
        return std::nullopt;
    std::vector<Line> lines = splitLines(viewText);
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::optional<char32_t> c = platform::firstCharacterNotIn(lines[i].text, encoding))
            return SaveHindrance{SaveHindrance::Kind::NotInEncoding, i + 1, *c};
    return std::nullopt;
}

}  // namespace

namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string resolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
    return p ? std::string(p.get()) : std::string();
}

FileStamp stampFrom(const struct stat& st, const std::string& path) {
    return FileStamp{st.st_dev,  st.st_ino, st.st_size,        st.st_mtim,
                     st.st_ctim, true,      resolvedPath(path)};
}

}  // namespace

bool FileStamp::operator==(const FileStamp& o) const {
    // The same file renamed behind a link is the same file.
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           sameTime(modified, o.modified) && sameTime(statusChanged, o.statusChanged);
}

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return stampFrom(st, path);
}

namespace {

// A last line is shown ended like every other; a save gives it back without that end.
std::string shownText(platform::DecodedText d) {
    if (!d.text.empty() && !d.text.ends_with('\n') && !d.text.ends_with('\r'))
        d.text += d.format.lineEnd;
    return std::move(d.text);
}

}  // namespace

IniFile::Read IniFile::readWithText(const std::string& path) {
    return *readWithText(path, platform::Progress());
}

std::optional<IniFile::Read> IniFile::readWithText(const std::string& path,
                                                   platform::Progress progress) {
    platform::UniqueFd f = platform::openForReading(path);
    struct stat st {};
    if (::fstat(f.get(), &st) != 0)
        throw systemError(errno, "Cannot read", path);
    progress.begin("Reading the INI file", uint64_t(std::max<off_t>(st.st_size, 0)));
    // In pieces, so that a stop is seen while a large file is read; room for the last one is
    // reserved too, so that the text is never moved.
    constexpr size_t kPiece = size_t(1) << 20;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + kPiece);
    for (;;) {
        if (progress.stopRequested())
            return std::nullopt;
        const size_t had = bytes.size();
        bytes.resize(had + kPiece);
        const ssize_t n = ::read(f.get(), bytes.data() + had, kPiece);
        bytes.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError(errno, "Cannot read", path);
        }
        if (n == 0)
            break;
        progress.add(uint64_t(n));
    }
    platform::DecodedText decoded = platform::decodeText(bytes);
    // What the converter refuses is not opened either.
    platform::requireText(decoded, path);
    return Read{IniFile(std::move(bytes), stampFrom(st, path)), shownText(std::move(decoded))};
}

std::string IniFile::viewText() const {
    return shownText(platform::decodeText(bytes_));
}

platform::Encoding IniFile::encoding() const {
    return platform::decodeText(bytes_).format.encoding;
}

std::string IniFile::bytesFor(std::string_view viewText, SaveEncoding as) const {
    Original o(bytes_);
    std::vector<Line> now = splitLines(viewText);
    std::vector<std::optional<size_t>> match = matchLines(o.lines, now);
    std::vector<std::optional<size_t>> taken = placesTaken(match, o.lines.size());
    auto end = [&](size_t j) {
        return endOf(o, match[j] ? match[j] : taken[j], j + 1 == now.size());
    };
    const bool reencode =
        as == SaveEncoding::Utf8 && o.format().encoding != platform::Encoding::Utf8;

    if (!o.paired || reencode) {
        std::string text;
        text.reserve(viewText.size() + now.size() * 2);
        for (size_t j = 0; j < now.size(); ++j) text.append(now[j].text).append(end(j));
        return platform::encodeText(text, reencode ? asUtf8(o.format()) : o.format());
    }

    std::string out(o.head);
    out.reserve(bytes_.size() + viewText.size() / 4);
    std::string changed;  // a run of lines not in the file, encoded together
    auto flush = [&] {
        out += platform::encodeText(changed, o.plain);
        changed.clear();
    };
    for (size_t j = 0; j < now.size(); ++j) {
        if (!match[j]) {
            changed.append(now[j].text).append(end(j));
            continue;
        }
        flush();
        const Line& own = o.ownBytes[*match[j]];
        out += own.text;
        out += own.end.empty() ? platform::encodeText(end(j), o.plain) : std::string(own.end);
    }
    flush();
    out += o.tail;
    return out;
}

std::optional<SaveHindrance> IniFile::hindranceTo(std::string_view viewText,
                                                  SaveEncoding as) const {
    const platform::Encoding encoding =
        as == SaveEncoding::Utf8 ? platform::Encoding::Utf8 : this->encoding();
    if (std::optional<SaveHindrance> h = hindranceInText(viewText, encoding))
        return h;
    // New bytes can make a Windows-1252 file valid UTF-8, or UTF-16 without a byte order mark
    // no longer look like UTF-16.
    platform::DecodedText back = platform::decodeText(bytesFor(viewText, as));
    std::vector<Line> shown = splitLines(viewText), read = splitLines(back.text);
    size_t same = 0;
    while (same < shown.size() && same < read.size() && shown[same].text == read[same].text) ++same;
    if (!back.nulLine && same == shown.size() && same == read.size())
        return std::nullopt;
    return SaveHindrance{SaveHindrance::Kind::ReadsOtherwise,
                         std::min(same + 1, std::max<size_t>(shown.size(), 1)), 0,
                         back.format.encoding};
}

bool IniFile::holds(std::string_view viewText) const {
    // What the file's encoding cannot hold is no text of the file; nor is a NUL.
    return !hindranceInText(viewText, encoding()) && bytesFor(viewText) == bytes_;
}

DiskChange IniFile::changeOnDisk(const std::string& path) const {
    FileStamp now = stampOf(path);
    // A file gone holds nothing to lose.
    if (!now.exists || now == stamp_)
        return {};
    if (!stamp_.resolved.empty() && now.resolved != stamp_.resolved)
        return {DiskChange::Kind::LeadsElsewhere, now.resolved, stamp_.resolved};
    return {DiskChange::Kind::Changed, {}, {}};
}

void IniFile::save(const std::string& path, std::string_view viewText, SaveEncoding as) {
    std::string bytes = bytesFor(viewText, as);
    platform::saveFile(path, bytes);
    bytes_ = std::move(bytes);
    stamp_ = stampOf(path);
}

}  // namespace velmora::ini

/*
 * Holds a text as lines without their breaks, addressed by line and column in UTF-16 units, and
 * loads, edits and converts it. Loading splits at LF, CR LF, a lone CR and U+2029; text goes out
 * joined by LF. At least one line exists at any time, which end() relies on. Edits keep tally_ in
 * step by taking a line's column count out before changing it and adding the new one after. insert
 * breaks at LF alone, so other breaks have to go through withLfBreaks first.
 */
#include "window/text_lines.h"

#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace velmora::window {

namespace {

constexpr char16_t kParagraphSeparator = 0x2029;

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(kParagraphSeparator);
}

// U+2029 in UTF-8.
constexpr char kPs0 = char(0xE2), kPs1 = char(0x80), kPs2 = char(0xA9);

// Whether the text breaks lines only at LF and CR LF, which the fast split handles.
bool hasOnlyLfBreaks(std::string_view s) {
    // A CR as the last byte counts as a lone one.
    for (size_t i = s.find('\r'); i != std::string_view::npos; i = s.find('\r', i + 1))
        if (i + 1 == s.size() || s[i + 1] != '\n')
            return false;
    // Many other characters start with the same byte, so all three are compared.
    for (size_t i = s.find(kPs0); i != std::string_view::npos; i = s.find(kPs0, i + 1))
        if (i + 2 < s.size() && s[i + 1] == kPs1 && s[i + 2] == kPs2)
            return false;
    return true;
}

}  // namespace

TextPos endOf(TextPos at, QStringView text) {
    qsizetype lastBreak = text.lastIndexOf(u'\n');
    if (lastBreak < 0)
        return {at.line, at.column + int(text.size())};
    return {at.line + int(text.count(u'\n')), int(text.size() - lastBreak - 1)};
}

QString withLfBreaks(QString text) {
    // The pair is replaced first, or its CR and LF would become two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar(kParagraphSeparator), u'\n');
    return text;
}

int columnsOf(QStringView line) {
    int columns = 0;
    // A tab runs to the next tab stop: with stops every 8 columns, one at column 3 leads to 8 and
    // one at 8 leads to 16. Other units count 1 whatever their width, so this is an estimate of
    // the painted width.
    for (QChar c : line)
        columns = c == u'\t' ? (columns / kTabColumns + 1) * kTabColumns : columns + 1;
    return columns;
}

TextLines::TextLines() : lines_(1) {
    tally_.add(0);
}

void TextLines::setText(QStringView text) {
    lines_.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i]))
            continue;
        lines_.emplace_back(text.mid(start, i - start).toString());
        // The LF of a CR LF is skipped, or it would add an empty line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // What follows the last break is a line even when empty, so "a\n" gives two lines.
    lines_.emplace_back(text.mid(start).toString());
    fillTally();
}

void TextLines::setUtf8(std::string_view utf8) {
    // Lone CRs and U+2029 are rare; the fast way splits at LF and drops the CR of a CR LF.
    if (!hasOnlyLfBreaks(utf8)) {
        setText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        return;
    }
    lines_.clear();
    // One more than the number of LFs is the exact number of lines, so the vector does not grow on
    // the way.
    lines_.reserve(size_t(std::count(utf8.begin(), utf8.end(), '\n')) + 1);
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (true) {
        // Splitting the raw bytes cannot cut a character, since in UTF-8 the LF byte is never part
        // of a longer sequence.
        auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        if (lf && lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        lines_.emplace_back(QString::fromUtf8(p, lineEnd - p));
        if (!lf)
            break;
        p = lf + 1;
    }
    fillTally();
}

void TextLines::fillTally() {
    tally_.clear();
    for (const QString& l : lines_) tally_.add(columnsOf(l));
}

TextPos TextLines::end() const {
    return {lineCount() - 1, int(lines_.back().size())};
}

// A line out of range decides alone, whatever the column: before the text gives its start, beyond
// it the end.
TextPos TextLines::clamp(TextPos p) const {
    if (p.line < 0)
        return {0, 0};
    if (p.line >= lineCount())
        return end();
    return {p.line, std::clamp(p.column, 0, int(line(p.line).size()))};
}

QString TextLines::toPlainText() const {
    // Starts with the breaks, one fewer than the lines.
    qsizetype size = qsizetype(lines_.size()) - 1;
    for (const QString& l : lines_) size += l.size();
    QString out;
    out.reserve(size);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i)
            out += u'\n';
        out += lines_[i];
    }
    return out;
}

namespace {

// The bytes a line takes in UTF-8: a surrogate pair is four, an unpaired one the three of U+FFFD.
size_t utf8Length(const QString& line) {
    // toUtf8 sizes its buffer by this and then writes through a bare pointer, so the count must
    // not fall short of what the encoder writes.
    size_t bytes = 0;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = line[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n &&
                   QChar::isLowSurrogate(line[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

}  // namespace

std::string TextLines::toUtf8() const {
    size_t bytes = lines_.size() - 1;
    for (const QString& l : lines_) bytes += utf8Length(l);
    std::string out;
    // Sized to what the text takes, so that a large one is not first zeroed at thrice its size.
    out.resize(bytes);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* p = out.data();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i)
            *p++ = '\n';
        p = encoder.appendToBuffer(p, lines_[i]);
    }
    out.resize(size_t(p - out.data()));
    return out;
}

QString TextLines::text(TextPos from, TextPos to) const {
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from.line == to.line)
        return line(from.line).mid(from.column, to.column - from.column);
    // The rest of the first line, the start of the last, and one LF for each line crossed; the
    // lines between are added next.
    qsizetype size = line(from.line).size() - from.column + to.column + (to.line - from.line);
    for (int i = from.line + 1; i < to.line; ++i) size += line(i).size();
    QString out;
    out.reserve(size);
    out += QStringView(line(from.line)).mid(from.column);
    for (int i = from.line + 1; i <= to.line; ++i) {
        out += u'\n';
        out += i < to.line ? QStringView(line(i)) : QStringView(line(i)).left(to.column);
    }
    return out;
}

// Inserting "X\nY" at column 2 of "abcd" gives the lines "abX" and "Ycd", and returns column 1 of
// the second, just after the Y.
TextPos TextLines::insert(TextPos at, QStringView text) {
    at = clamp(at);
    QString& first = lines_[size_t(at.line)];
    tally_.remove(columnsOf(first));
    qsizetype lf = text.indexOf(u'\n');
    if (lf < 0) {
        first.insert(at.column, text);
        tally_.add(columnsOf(first));
        return {at.line, at.column + int(text.size())};
    }
    QString tail = first.mid(at.column);
    first.truncate(at.column);
    first += text.left(lf);
    tally_.add(columnsOf(first));
    std::vector<QString> added;
    for (qsizetype start = lf + 1;;) {
        qsizetype next = text.indexOf(u'\n', start);
        if (next < 0) {
            added.emplace_back(text.mid(start).toString());
            break;
        }
        added.emplace_back(text.mid(start, next - start).toString());
        start = next + 1;
    }
    // Taken before the tail is joined on, so the column is the end of the inserted text and not of
    // the line.
    TextPos endPos{at.line + int(added.size()), int(added.back().size())};
    added.back() += tail;
    for (const QString& l : added) tally_.add(columnsOf(l));
    // The new lines go in together, so those below move once. The reference first is no longer
    // valid after this.
    lines_.insert(lines_.begin() + at.line + 1, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    return endPos;
}

// The ends may come in either order. Across lines, the first keeps its start and takes the last
// one's rest: from column 2 of "abX" to column 1 of "Ycd" leaves "abcd".
void TextLines::remove(TextPos from, TextPos to) {
    from = clamp(from);
    to = clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    QString& first = lines_[size_t(from.line)];
    tally_.remove(columnsOf(first));
    if (from.line == to.line) {
        first.remove(from.column, to.column - from.column);
        tally_.add(columnsOf(first));
        return;
    }
    // Runs while the lines still hold their old text, as the tally needs the counts that were
    // added for them.
    for (int i = from.line + 1; i <= to.line; ++i) tally_.remove(columnsOf(line(i)));
    first.truncate(from.column);
    first += QStringView(line(to.line)).mid(to.column);
    tally_.add(columnsOf(first));
    lines_.erase(lines_.begin() + from.line + 1, lines_.begin() + to.line + 1);
}

qsizetype TextLines::offsetOf(TextPos p) const {
    p = clamp(p);
    qsizetype offset = p.column;
    for (int i = 0; i < p.line; ++i) offset += line(i).size() + 1;
    return offset;
}

TextPos TextLines::positionAt(qsizetype offset) const {
    for (int i = 0; i < lineCount(); ++i) {
        if (offset <= line(i).size())
            return {i, int(std::max<qsizetype>(offset, 0))};
        offset -= line(i).size() + 1;
    }
    return end();
}

// Breaks count as one each, so this equals the length of toPlainText without building it.
qsizetype TextLines::characterCount() const {
    return offsetOf(end());
}

}  // namespace velmora::window

#include "textview/buffer/text_lines.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace velmora::textview {

namespace {

// Blocks are cut at the first line end after this many units, and split when twice as long.
constexpr size_t kBlockUnits = size_t(1) << 16;

// Gives back what a grown string or vector reserved beyond a little slack.
template <typename C>
void trim(C& c) {
    if (c.capacity() > c.size() + c.size() / 8 + 64)
        c.shrink_to_fit();
}

}  // namespace

// Appends text to the last block, cutting blocks at line ends and making CR LF and lone CR LF.
class BlockBuilder {
  public:
    explicit BlockBuilder(std::vector<TextLines::Block>& blocks) : blocks_(blocks) {
        blocks_.clear();
        startBlock();
    }

    void feed(const char16_t* p, const char16_t* e) {
        TextLines::Block* b = &blocks_.back();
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
            b->text.append(p, q);
            if (q == e)
                break;
            afterCr_ = *q == u'\r';
            breakLine();
            b = &blocks_.back();
            p = q + 1;
        }
    }

    int finish() {
        int lines = 0;
        for (TextLines::Block& b : blocks_) {
            trim(b.text);
            trim(b.starts);
            lines += int(b.starts.size());
        }
        return lines;
    }

  private:
    void startBlock() {
        blocks_.emplace_back();
        blocks_.back().text.reserve(kBlockUnits + kBlockUnits / 4);
        blocks_.back().starts.push_back(0);
    }
    void breakLine() {
        TextLines::Block& b = blocks_.back();
        if (b.text.size() >= kBlockUnits) {
            startBlock();
            return;
        }
        b.text.push_back(u'\n');
        b.starts.push_back(uint32_t(b.text.size()));
    }

    std::vector<TextLines::Block>& blocks_;
    bool afterCr_ = false;
};

TextPos endOf(TextPos at, QStringView text) {
    qsizetype lastBreak = text.lastIndexOf(u'\n');
    if (lastBreak < 0)
        return {at.line, at.column + int(text.size())};
    return {at.line + int(text.count(u'\n')), int(text.size() - lastBreak - 1)};
}

QString withLfBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

TextLines::TextLines() {
    setText({});
}

void TextLines::setText(QStringView text) {
    BlockBuilder builder(blocks_);
    builder.feed(text.utf16(), text.utf16() + text.size());
    lineCount_ = builder.finish();
    reindex();
    fillTally();
}

void TextLines::setUtf8(std::string_view utf8) {
    BlockBuilder builder(blocks_);
    QStringDecoder decoder(QStringDecoder::Utf8);
    std::u16string chunk;
    // Pieces end after an LF, so that no character and no CR LF is cut in two.
    for (size_t at = 0; at < utf8.size();) {
        size_t lf = utf8.find('\n', std::min(utf8.size(), at + kBlockUnits));
        size_t next = lf == std::string_view::npos ? utf8.size() : lf + 1;
        chunk.resize(next - at);
        const QByteArrayView bytes(utf8.data() + at, qsizetype(next - at));
        auto* out = decoder.appendToBuffer(reinterpret_cast<QChar*>(chunk.data()), bytes);
        builder.feed(chunk.data(), reinterpret_cast<const char16_t*>(out));
        at = next;
    }
    lineCount_ = builder.finish();
    reindex();
    fillTally();
}

void TextLines::reindex() {
    firstLine_.resize(blocks_.size());
    firstOffset_.resize(blocks_.size());
    int line = 0;
    qsizetype offset = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        firstLine_[b] = line;
        firstOffset_[b] = offset;
        line += int(blocks_[b].starts.size());
        offset += qsizetype(blocks_[b].text.size()) + 1;
    }
    lineCount_ = line;
}

void TextLines::fillTally() {
    tally_.clear();
    for (const Block& b : blocks_)
        for (size_t i = 0; i < b.starts.size(); ++i) tally_.add(columnsOf(lineOf(b, i)));
}

TextLines::Where TextLines::locate(int line) const {
    line = std::clamp(line, 0, lineCount_ - 1);
    const auto it = std::upper_bound(firstLine_.begin(), firstLine_.end(), line);
    const size_t b = size_t(it - firstLine_.begin()) - 1;
    return {b, size_t(line - firstLine_[b])};
}

QStringView TextLines::lineOf(const Block& b, size_t line) const {
    const size_t start = b.starts[line];
    const size_t end = line + 1 < b.starts.size() ? b.starts[line + 1] - 1 : b.text.size();
    return QStringView(b.text.data() + start, qsizetype(end - start));
}

QStringView TextLines::lineView(int i) const {
    const Where w = locate(i);
    return lineOf(blocks_[w.block], w.line);
}

size_t TextLines::offsetIn(const Block& b, size_t line, int column) const {
    return b.starts[line] + size_t(column);
}

TextPos TextLines::positionIn(size_t block, size_t offset) const {
    const Block& b = blocks_[block];
    const auto it = std::upper_bound(b.starts.begin(), b.starts.end(), uint32_t(offset));
    const size_t line = size_t(it - b.starts.begin()) - 1;
    return {firstLine_[block] + int(line), int(offset - b.starts[line])};
}

TextPos TextLines::end() const {
    return {lineCount_ - 1, lineLength(lineCount_ - 1)};
}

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
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (b)
            out += u'\n';
        out += QStringView(blocks_[b].text);
    }
    return out;
}

namespace {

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
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

}  // namespace

std::string TextLines::toUtf8() const {
    size_t bytes = blocks_.size() - 1;
    for (const Block& b : blocks_) bytes += utf8Length(b.text);
    std::string out;
    // Sized to what the text takes, so that a large one is not first zeroed at thrice its size.
    out.resize(bytes);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* p = out.data();
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (b)
            *p++ = '\n';
        p = encoder.appendToBuffer(p, QStringView(blocks_[b].text));
    }
    out.resize(size_t(p - out.data()));
    return out;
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
    const auto first = std::upper_bound(firstOffset_.begin(), firstOffset_.end(), start) - 1;
    for (size_t b = size_t(first - firstOffset_.begin()); out.size() < size; ++b) {
        if (b != size_t(first - firstOffset_.begin()))
            out += u'\n';
        const qsizetype skip = std::max<qsizetype>(0, start - firstOffset_[b]);
        out += QStringView(blocks_[b].text).mid(skip, size - out.size());
    }
    return out;
}

TextPos TextLines::insert(TextPos at, QStringView text) {
    at = clamp(at);
    const Where w = locate(at.line);
    Block& b = blocks_[w.block];
    tally_.remove(columnsOf(lineOf(b, w.line)));
    const size_t pos = offsetIn(b, w.line, at.column);
    const TextPos endPos = endOf(at, text);
    // Read before the block grows, should the text be a view into it.
    std::vector<uint32_t> added;
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', lf + 1))
        added.push_back(uint32_t(pos + size_t(lf) + 1));
    b.text.insert(pos, text.utf16(), size_t(text.size()));
    for (size_t i = w.line + 1; i < b.starts.size(); ++i) b.starts[i] += uint32_t(text.size());
    b.starts.insert(b.starts.begin() + qsizetype(w.line) + 1, added.begin(), added.end());
    for (size_t i = w.line; i <= w.line + added.size(); ++i) tally_.add(columnsOf(lineOf(b, i)));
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
    for (int i = from.line; i <= to.line; ++i) tally_.remove(columnsOf(lineView(i)));
    const Where wf = locate(from.line);
    const Where wt = locate(to.line);
    Block& first = blocks_[wf.block];
    const size_t posFrom = offsetIn(first, wf.line, from.column);
    if (wf.block == wt.block) {
        const size_t posTo = offsetIn(first, wt.line, to.column);
        first.text.erase(posFrom, posTo - posFrom);
        first.starts.erase(first.starts.begin() + qsizetype(wf.line) + 1,
                           first.starts.begin() + qsizetype(wt.line) + 1);
        for (size_t i = wf.line + 1; i < first.starts.size(); ++i)
            first.starts[i] -= uint32_t(posTo - posFrom);
    } else {
        const Block& last = blocks_[wt.block];
        const size_t posTo = offsetIn(last, wt.line, to.column);
        first.text.resize(posFrom);
        first.text.append(last.text, posTo);
        first.starts.resize(wf.line + 1);
        for (size_t i = wt.line + 1; i < last.starts.size(); ++i)
            first.starts.push_back(uint32_t(last.starts[i] - posTo + posFrom));
        blocks_.erase(blocks_.begin() + qsizetype(wf.block) + 1,
                      blocks_.begin() + qsizetype(wt.block) + 1);
    }
    tally_.add(columnsOf(lineOf(first, wf.line)));
    splitIfLarge(wf.block);
    mergeIfSmall(wf.block);
    reindex();
}

void TextLines::splitIfLarge(size_t block) {
    Block& big = blocks_[block];
    if (big.text.size() <= 2 * kBlockUnits || big.starts.size() < 2)
        return;
    std::vector<Block> parts;
    const size_t n = big.starts.size();
    for (size_t i = 0; i < n;) {
        const size_t begin = big.starts[i];
        auto endOf = [&](size_t line) {
            return line + 1 < n ? big.starts[line + 1] - 1 : big.text.size();
        };
        // Lines while they fit, at least one: a long line ends up in a block of its own.
        size_t e = i + 1;
        while (e < n && endOf(e) - begin <= kBlockUnits) ++e;
        const size_t end = endOf(e - 1);
        Block part;
        part.text.assign(big.text, begin, end - begin);
        part.starts.reserve(e - i);
        for (size_t k = i; k < e; ++k) part.starts.push_back(uint32_t(big.starts[k] - begin));
        parts.push_back(std::move(part));
        i = e;
    }
    blocks_.erase(blocks_.begin() + qsizetype(block));
    blocks_.insert(blocks_.begin() + qsizetype(block), std::make_move_iterator(parts.begin()),
                   std::make_move_iterator(parts.end()));
}

void TextLines::mergeIfSmall(size_t block) {
    // A block left small joins its next one, so that deleting does not leave crumbs.
    if (block + 1 >= blocks_.size() || blocks_[block].text.size() >= kBlockUnits / 4 ||
        blocks_[block].text.size() + blocks_[block + 1].text.size() >= 2 * kBlockUnits)
        return;
    Block& a = blocks_[block];
    const Block& b = blocks_[block + 1];
    const uint32_t shift = uint32_t(a.text.size() + 1);
    a.text.push_back(u'\n');
    a.text.append(b.text);
    for (uint32_t s : b.starts) a.starts.push_back(s + shift);
    blocks_.erase(blocks_.begin() + qsizetype(block) + 1);
}

qsizetype TextLines::offsetOf(TextPos p) const {
    p = clamp(p);
    const Where w = locate(p.line);
    return firstOffset_[w.block] + qsizetype(offsetIn(blocks_[w.block], w.line, p.column));
}

TextPos TextLines::positionAt(qsizetype offset) const {
    offset = std::clamp<qsizetype>(offset, 0, characterCount());
    const auto it = std::upper_bound(firstOffset_.begin(), firstOffset_.end(), offset);
    const size_t b = size_t(it - firstOffset_.begin()) - 1;
    return positionIn(b, size_t(offset - firstOffset_[b]));
}

qsizetype TextLines::characterCount() const {
    return firstOffset_.back() + qsizetype(blocks_.back().text.size());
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
    const size_t start = offsetIn(blocks_[w.block], w.line, from.column);
    // Round once: from the start point to the end, then from the top to where it began.
    for (size_t step = 0; step <= blocks_.size(); ++step) {
        const size_t b = (w.block + step) % blocks_.size();
        const size_t skip = step == 0 ? start : 0;
        const qsizetype at = QStringView(blocks_[b].text).indexOf(needle, qsizetype(skip), cs);
        if (at < 0)
            continue;
        const bool wrapped = step > 0 && (b < w.block || (b == w.block && size_t(at) < start) ||
                                          step == blocks_.size());
        if (step == blocks_.size() && size_t(at) >= start)
            break;
        return FoundText{positionIn(b, size_t(at)), positionIn(b, size_t(at) + needle.size()),
                         wrapped};
    }
    return std::nullopt;
}

std::optional<FoundText> TextLines::findBackward(QStringView needle, TextPos from,
                                                 Qt::CaseSensitivity cs) const {
    const Where w = locate(from.line);
    const size_t start = offsetIn(blocks_[w.block], w.line, from.column);
    const size_t n = blocks_.size();
    for (size_t step = 0; step <= n; ++step) {
        const size_t b = (w.block + n - step % n) % n;
        const QStringView text(blocks_[b].text);
        qsizetype at = -1;
        if (step == 0) {
            if (start > 0)
                at = text.lastIndexOf(needle, qsizetype(start) - 1, cs);
        } else if (!text.isEmpty()) {
            at = text.lastIndexOf(needle, text.size() - 1, cs);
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
    size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(Block) +
                   firstLine_.capacity() * sizeof(int) +
                   firstOffset_.capacity() * sizeof(qsizetype);
    for (const Block& b : blocks_)
        bytes += (b.text.capacity() - b.text.size()) * sizeof(char16_t) +
                 b.starts.capacity() * sizeof(uint32_t);
    return bytes;
}

void TextLinesBuilder::append(std::string_view utf8) {
    pending_.append(utf8);
}

TextLines TextLinesBuilder::finish() && {
    TextLines lines;
    lines.setUtf8(pending_);
    return lines;
}

}  // namespace velmora::textview

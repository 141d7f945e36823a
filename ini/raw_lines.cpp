/*
 * Splits a text into lines over a sliding buffer: held_ has the bytes from heldAt_ on, and pos_ is
 * where the next line starts in it. next() asks lineAt() for a complete line and calls fill() for
 * another piece when there is none. A line that outgrows longest_ goes to skipOverlong(), which
 * keeps its first bytes in head_ and its line end in end_. The lines given out are views of these
 * buffers, so the next call may invalidate them.
 */
#include "ini/raw_lines.h"

#include <algorithm>

#include "ini/byte_source.h"
#include "ini/ini_source.h"
#include "platform/text_lines.h"

namespace velmora::ini {

// longest_ is at least one unit, so that rounding it down to whole units in skipOverlong() never
// gives zero.
RawLineReader::RawLineReader(const ByteSource& bytes, const TextLayout& layout, size_t longest)
    : bytes_(bytes),
      layout_(layout),
      form_(platform::unitForm(layout.encoding)),
      longest_(std::max(longest, form_.width)),
      heldAt_(layout.start) {}

// Drops the bytes before pos_ first, even when nothing more can be read. heldAt_ + pos_ stays the
// same, but any other offset into held_ is stale afterwards.
bool RawLineReader::fill() {
    held_.erase(0, pos_);
    heldAt_ += pos_;
    pos_ = 0;
    const size_t from = heldAt_ + held_.size();
    const size_t n = std::min(kBlockSize, layout_.end > from ? layout_.end - from : 0);
    if (n == 0)
        return false;
    const size_t had = held_.size();
    held_.resize(had + n);
    // Cuts off the room that a short read left unfilled.
    held_.resize(had + bytes_.read(from, held_.data() + had, n));
    return held_.size() > had;
}

std::optional<platform::Line> RawLineReader::lineAt(size_t from) const {
    platform::LineScanner lines(std::string_view(held_).substr(from), form_);
    std::optional<platform::Line> line = lines.next();
    if (!line)
        return line;
    const bool atEnd = heldAt_ + held_.size() >= layout_.end;
    // A line end is whole once what follows it is read: a CR may be the first half of CR LF.
    const char* heldEnd = held_.data() + held_.size();
    // Without a line end the text itself may go on. An LF that ends the held bytes is whole
    // already.
    const bool mayGrow = line->end.empty() || (line->end.size() == form_.width &&
                                               line->end.data() + form_.width == heldEnd &&
                                               platform::unitAt(line->end, form_, 0) == '\r');
    if (mayGrow && !atEnd)
        return std::nullopt;
    return line;
}

std::optional<RawLine> RawLineReader::next() {
    for (;;) {
        if (std::optional<platform::Line> line = lineAt(pos_)) {
            RawLine raw{number_++, heldAt_ + pos_, line->text, line->end, line->text.size(), false};
            pos_ += line->text.size() + line->end.size();
            return raw;
        }
        // Tested only after lineAt() found nothing, so a long line that is already complete in
        // held_ is given whole.
        if (held_.size() - pos_ > longest_)
            return skipOverlong(pos_);
        if (!fill() && pos_ >= held_.size())
            return std::nullopt;
    }
}

// Keeps the line's first bytes and reads on to its end without holding the rest.
RawLine RawLineReader::skipOverlong(size_t from) {
    const size_t w = form_.width;
    // Copied before fill() drops these bytes, and in whole units: a limit of 10 keeps 8 bytes of
    // UTF-32.
    head_.assign(held_, from, longest_ / w * w);
    const size_t offset = heldAt_ + from;
    size_t scan = from;
    for (;;) {
        std::optional<platform::Line> line = lineAt(scan);
        if (line && (!line->end.empty() || heldAt_ + held_.size() >= layout_.end)) {
            end_.assign(line->end);
            pos_ = scan + line->text.size() + line->end.size();
            // Measured in offsets of the whole text, as the line's start may have left held_: from
            // 100 to an end at 900 is 800 bytes.
            const size_t length = heldAt_ + scan + line->text.size() - offset;
            return RawLine{number_++, offset, head_, end_, length, true};
        }
        // All held is the line's but a last CR, whose LF may come next.
        const bool cr =
            held_.size() >= scan + w &&
            platform::unitAt(std::string_view(held_).substr(held_.size() - w), form_, 0) == '\r';
        // Lets fill() drop all but that CR, so that CR and LF are seen together as one line end;
        // scan then starts at the front, where fill() moves what is left.
        pos_ = held_.size() - (cr ? w : 0);
        scan = 0;
        if (!fill()) {
            // Nothing more: what is held ends the text.
            end_.assign(held_, pos_, std::string::npos);
            // The failed fill() still moved heldAt_ up and set pos_ to 0, so held_ has a last CR
            // at most, which the length leaves out.
            const size_t length = heldAt_ + pos_ - offset;
            pos_ = held_.size();
            return RawLine{number_++, offset, head_, end_, length, true};
        }
    }
}

}  // namespace velmora::ini

/*
 * Checks what may be written into an INI line and turns accepted edits into byte replacements on a
 * PatchSink. The fault functions return a reason, or nothing when the text passes. changeValue and
 * LineAdder::add both classify the finished line again through readBackFault before the sink gets
 * it, so a refused edit writes nothing. A LineAdder must first be placed with after or atEnd; its
 * add calls then share that place, the line end and the running line number.
 */
#include "ini/value_edit.h"

#include "ini/ini_walk.h"
#include "ini/line_kind.h"
#include "ini/raw_lines.h"
#include "platform/display_name.h"
#include "platform/text_codec.h"

namespace velmora::ini {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<std::string> textFault(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return "holds a line break";
    if (platform::hasCharXmlCannotCarry(text))
        return "holds a control character that a section-list document cannot carry";
    return std::nullopt;
}

std::optional<std::string> blanksFault(std::string_view text) {
    if (!text.empty() && isBlank(text.front()))
        return "begins with a space or tab, which the INI file's reader drops";
    if (!text.empty() && isBlank(text.back()))
        return "ends with a space or tab, which the INI file's reader drops";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> valueFault(std::string_view value) {
    if (auto fault = textFault(value))
        return fault;
    return blanksFault(value);
}

std::optional<std::string> keyFault(std::string_view key) {
    if (auto fault = valueFault(key))
        return fault;
    if (key.find('=') != std::string_view::npos)
        return "holds \"=\", which would end the key there";
    // Only the first character matters here: "a;b" passes and ";a" does not. An empty key has no
    // fault.
    if (!key.empty() && (key.front() == '[' || key.front() == ';' || key.front() == '#'))
        return "begins with \"" + std::string(1, key.front()) +
               "\", which would make the line no entry";
    return std::nullopt;
}

std::optional<std::string> sectionFault(std::string_view name) {
    return textFault(name);
}

std::optional<std::string> encodingFault(std::string_view text, const TextLayout& layout,
                                         size_t line) {
    // Asks fitsIn, not encoding: a view's text is UTF-8, yet must be saved in the file's encoding.
    std::optional<char32_t> c = platform::firstCharacterNotIn(text, layout.fitsIn);
    if (!c)
        return std::nullopt;
    std::string utf8;
    platform::appendUtf8(utf8, *c);
    return std::string("the file's encoding (") + platform::encodingName(layout.fitsIn) +
           ") cannot hold \"" + platform::displayName(utf8) + "\" (line " + std::to_string(line) +
           ")";
}

std::string encodeFor(std::string_view utf8, const TextLayout& layout) {
    return platform::encodeText(utf8, platform::TextFormat{layout.encoding, false, "", false});
}

std::optional<std::string> readBackFault(std::string_view utf8Line, bool header,
                                         std::string_view name, std::string_view value) {
    const LineShape shape = classifyLine(utf8Line);
    if (header && shape.kind == LineKind::Header && headerName(utf8Line, shape) == name)
        return std::nullopt;
    if (!header && shape.kind == LineKind::Entry && entryKey(utf8Line, shape) == name &&
        entryValue(utf8Line, shape) == value)
        return std::nullopt;
    if (shape.kind == LineKind::Header)
        return std::string("would make its line a section header");
    return std::string("would not be read back as given");
}

std::optional<std::string> changeValue(PatchSink& sink, const IniLine& entry,
                                       std::string_view value, const TextLayout& layout) {
    if (value == entry.value)
        return std::nullopt;
    // Positions count bytes within the raw line. For "k=old" at offset 10 in UTF-8, valueStart 2
    // and valueEnd 5 replace 3 bytes at 12.
    size_t at = entry.valueStart, length = entry.valueEnd - entry.valueStart;
    std::string bytes = encodeFor(value, layout);
    // Blanks after the key end up behind the new value: "key" and two blanks, given 5, becomes
    // "key=5" and the two blanks.
    if (!entry.hasEquals) {
        at = entry.keyEnd;
        length = 0;
        bytes = encodeFor("=" + std::string(value), layout);
    } else if (entry.value.empty()) {
        at = entry.raw.text.size();
        length = 0;
    }
    // The edit is tried on a copy in the file's own bytes and decoded again, so the check sees the
    // line as it will be read, kept blanks included.
    std::string line(entry.raw.text);
    line.replace(at, length, bytes);
    const std::string text =
        platform::decodeAs(line, layout.encoding, platform::NoCharacter::Uncarriable);
    if (std::optional<std::string> fault = readBackFault(text, false, entry.name, value))
        return fault;
    sink.replace(entry.raw.offset + at, length, bytes);
    return std::nullopt;
}

void LineAdder::after(const RawLine& line) {
    // The place is past the line's end: a line at 10 with 5 bytes and CR LF gives 17.
    offset_ = line.offset + line.length + line.end.size();
    end_.assign(line.end);
    gainsEnd_ = line.end.empty();
    if (gainsEnd_)
        end_ = layout_.lineEnd;
    next_ = line.number + 1;
}

void LineAdder::atEnd(const std::string& lastLineEnd, size_t lines) {
    offset_ = layout_.end;
    // An empty text has no line to end, and a last line that an earlier add already ended must not
    // get a second line end.
    gainsEnd_ = lines > 0 && lastLineEnd.empty() && !endGained_;
    next_ = lines + 1;
    end_ = lastLineEnd.empty() ? layout_.lineEnd : lastLineEnd;
}

std::optional<std::string> LineAdder::addHeader(PatchSink& sink, std::string_view name) {
    return add(sink, "[" + std::string(name) + "]", true, name, {});
}

std::optional<std::string> LineAdder::addEntry(PatchSink& sink, std::string_view key,
                                               std::string_view value) {
    return add(sink, std::string(key) + "=" + std::string(value), false, key, value);
}

std::optional<std::string> LineAdder::add(PatchSink& sink, const std::string& utf8Line, bool header,
                                          std::string_view name, std::string_view value) {
    // Both checks come before any member changes, so after a refusal the adder can go on with
    // another line in the same place.
    if (std::optional<std::string> fault = encodingFault(utf8Line, layout_, next_))
        return fault;
    if (std::optional<std::string> fault = readBackFault(utf8Line, header, name, value))
        return "the new line " + std::to_string(next_) + " " + *fault;
    // Only the first line added brings the missing end: after "a=1" without one, "b=2" is written
    // as line end, "b=2", line end, and a following "c=3" without the leading one.
    std::string bytes = gainsEnd_ ? end_ : std::string();
    endGained_ = endGained_ || (gainsEnd_ && offset_ == layout_.end);
    gainsEnd_ = false;
    bytes += encodeFor(utf8Line, layout_);
    bytes += end_;
    // offset_ does not move, as it counts in the unedited text; lines added in one place are
    // insertions at the same offset, in call order.
    sink.replace(offset_, 0, bytes);
    ++next_;
    return std::nullopt;
}

std::string quotedName(std::string_view name) {
    constexpr size_t kLongest = 80;
    if (name.size() <= kLongest)
        return "'" + platform::displayName(name) + "'";
    // Steps back to the start of a character so that none is split: if byte 80 continues a
    // character begun at 79, the cut is 79. The limit counts bytes before escaping.
    size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "'" + platform::displayName(name.substr(0, cut)) + "...'";
}

}  // namespace velmora::ini

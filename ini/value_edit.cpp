#include "ini/value_edit.h"

#include "ini/ini_walk.h"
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

void changeValue(PatchSink& sink, const IniLine& entry, std::string_view value,
                 const TextLayout& layout) {
    if (value == entry.value)
        return;
    const size_t at = entry.raw.offset;
    if (!entry.hasEquals) {
        sink.replace(at + entry.keyEnd, 0, encodeFor("=" + std::string(value), layout));
    } else if (entry.value.empty()) {
        sink.replace(at + entry.raw.text.size(), 0, encodeFor(value, layout));
    } else {
        sink.replace(at + entry.valueStart, entry.valueEnd - entry.valueStart,
                     encodeFor(value, layout));
    }
}

void LineAdder::after(const RawLine& line) {
    offset_ = line.offset + line.length + line.end.size();
    end_.assign(line.end);
    gainsEnd_ = line.end.empty();
    if (gainsEnd_)
        end_ = layout_.lineEnd;
    next_ = line.number + 1;
}

void LineAdder::atEnd(const std::string& lastLineEnd, size_t lines) {
    offset_ = layout_.end;
    gainsEnd_ = lines > 0 && lastLineEnd.empty() && !endGained_;
    next_ = lines + 1;
    end_ = lastLineEnd.empty() ? layout_.lineEnd : lastLineEnd;
}

void LineAdder::add(PatchSink& sink, std::string_view utf8Line) {
    std::string bytes = gainsEnd_ ? end_ : std::string();
    endGained_ = endGained_ || (gainsEnd_ && offset_ == layout_.end);
    gainsEnd_ = false;
    bytes += encodeFor(utf8Line, layout_);
    bytes += end_;
    sink.replace(offset_, 0, bytes);
    ++next_;
}

std::string quotedName(std::string_view name) {
    constexpr size_t kLongest = 80;
    if (name.size() <= kLongest)
        return "'" + platform::displayName(name) + "'";
    size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "'" + platform::displayName(name.substr(0, cut)) + "...'";
}

std::string headerLine(std::string_view name) {
    return "[" + std::string(name) + "]";
}

std::string entryLine(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + std::string(value);
}

}  // namespace velmora::ini

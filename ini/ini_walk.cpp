/*
 * Turns raw lines into headers, entries and other lines, holding one line at a time. read() takes
 * a line from the RawLineReader, and classify() decodes it where it is not UTF-8 and fills line_,
 * the one object that peek() and next() both hand out. inSection_ is carried from line to line,
 * since an entry counts only below a header.
 */
#include "ini/ini_walk.h"

#include <algorithm>

#include "ini/line_kind.h"
#include "platform/display_name.h"
#include "platform/error.h"

namespace velmora::ini {

namespace {

using platform::Encoding;

// Counts the bytes that do not continue a character: "é=" is three bytes, of which two are
// counted.
size_t codePoints(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first character other than blanks, and whether a tab came before it.
std::pair<char, bool> lead(std::string_view text) {
    bool tab = false;
    for (char c : text) {
        if (c != ' ' && c != '\t')
            return {c, tab};
        tab |= c == '\t';
    }
    return {'\0', tab};
}

}  // namespace

IniWalker::IniWalker(const ByteSource& bytes, const TextLayout& layout, std::string path,
                     size_t longest)
    : layout_(layout), path_(std::move(path)), lines_(bytes, layout, longest) {}

const IniLine* IniWalker::peek() {
    if (!have_ && !ended_)
        have_ = read();
    return have_ ? &line_ : nullptr;
}

const IniLine* IniWalker::next() {
    const IniLine* line = peek();
    // Only marks the line as given: line_ keeps its content until the next read, so the returned
    // pointer still holds.
    have_ = false;
    return line;
}

bool IniWalker::read() {
    std::optional<RawLine> raw = lines_.next();
    if (!raw) {
        ended_ = true;
        return false;
    }
    line_.raw = *raw;
    // Copied, because raw->end views the reader's buffers, while this must outlast the last line.
    lastEnd_.assign(raw->end);
    lastLine_ = raw->number;
    classify();
    return true;
}

// Turns an offset in the decoded text into one in the raw bytes by measuring the text before it.
// In "é=1" the value starts at 3 in UTF-8, which is 2 in Windows-1252, 4 in UTF-16 and 8 in
// UTF-32.
size_t IniWalker::rawOffset(std::string_view text, size_t offset) const {
    const std::string_view before = text.substr(0, offset);
    size_t raw = offset;
    switch (layout_.encoding) {
        case Encoding::Utf8:
            break;
        case Encoding::Windows1252:
            raw = codePoints(before);
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            raw = 2 * platform::utf16Length(before);
            break;
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            raw = 4 * codePoints(before);
            break;
    }
    return std::min(raw, line_.raw.text.size());
}

void IniWalker::classify() {
    IniLine& l = line_;
    // line_ is used again for each line, so the last one's role, name and value must go; the
    // offsets are set for entries alone.
    l.role = LineRole::Other;
    l.name.clear();
    l.value.clear();
    std::string_view text = l.raw.text;
    if (layout_.encoding != Encoding::Utf8) {
        decoded_ = platform::decodeAs(text, layout_.encoding, platform::NoCharacter::Uncarriable);
        text = decoded_;
    }
    if (l.raw.overlong) {
        // What it is follows from its first characters only where it is neither header nor entry.
        auto [first, tab] = lead(text);
        // Above the first header, a "[" with no tab before it is refused too: the line may be a
        // header, but its closing bracket lies past the bytes kept.
        if (first == ';' || first == '#' || (!inSection_ && (first != '[' || tab)))
            return;
        throw Error(kErrBadText, "Cannot edit '" + platform::displayName(path_) + "': line " +
                                     std::to_string(l.raw.number) + " is longer than " +
                                     std::to_string(kLongestLine) + " bytes");
    }
    const LineShape shape = classifyLine(text);
    if (shape.kind == LineKind::Header) {
        inSection_ = true;
        l.role = LineRole::Header;
        l.name = headerName(text, shape);
        return;
    }
    if (shape.kind != LineKind::Entry || !inSection_)
        return;
    l.role = LineRole::Entry;
    l.name = entryKey(text, shape);
    l.value = entryValue(text, shape);
    l.hasEquals = shape.hasEquals;
    l.keyEnd = rawOffset(text, shape.keyEnd);
    l.valueStart = rawOffset(text, shape.valueStart);
    l.valueEnd = rawOffset(text, shape.end);
}

}  // namespace velmora::ini

/*
 * Finds all section headers in one scan at construction, then reads a section's entries from its
 * lines only when it is asked for by name. Sections of one name form a chain, and each request
 * moves that name's cursor one along it.
 */
#include "support/section_reader.h"

#include "ini/line_kind.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"

namespace velmora::ini {

ProfileSectionReader::ProfileSectionReader(FromFile, const std::string& path)
    : ProfileSectionReader(platform::readTextFile(path).text) {}

ProfileSectionReader::ProfileSectionReader(std::string text) : text_(std::move(text)) {
    // Runs once text_ is in place, because the map's keys point into it.
    index();
}

void ProfileSectionReader::addSection(std::string_view name, size_t bodyStart, size_t headerLine) {
    size_t index = sections_.size();
    sections_.push_back(Section{bodyStart, text_.size(), headerLine});
    auto [it, added] = byName_.try_emplace(name, NameCursor{index, index});
    if (!added) {
        // Links the new section behind the last of its name: for headers A, B, A, section 0 gets
        // nextOfName 2.
        sections_[it->second.last].nextOfName = index;
        it->second.last = index;
    }
}

void ProfileSectionReader::index() {
    platform::LineScanner lines(text_);
    for (size_t number = 1; std::optional<platform::Line> l = lines.next(); ++number) {
        std::string_view line = l->text;
        LineShape shape = classifyLine(line);
        if (shape.kind != LineKind::Header)
            continue;
        size_t start = static_cast<size_t>(line.data() - text_.data());
        // Must come before addSection, while back() is still the previous section.
        if (!sections_.empty())
            sections_.back().bodyEnd = start;
        addSection(headerName(line, shape), start + line.size(), number);
    }
}

void ProfileSectionReader::readEntries(const Section& s, std::string& buffer) {
    // The first line scanned is what follows the header on its own line, which is nothing.
    platform::LineScanner lines(
        std::string_view(text_).substr(s.bodyStart, s.bodyEnd - s.bodyStart));
    size_t number = s.headerLine;
    for (std::optional<platform::Line> l; (l = lines.next()); ++number) {
        std::string_view line = l->text;
        LineShape shape = classifyLine(line);
        if (shape.kind != LineKind::Entry)
            continue;
        if (!lastBadLine_ && platform::hasCharXmlCannotCarry(entryText(line, shape)))
            lastBadLine_ = number;
        buffer += entryKey(line, shape);
        // Keeps "key" and "key=" apart.
        if (shape.hasEquals) {
            buffer += '=';
            buffer += entryValue(line, shape);
        }
        buffer += '\0';
    }
}

size_t ProfileSectionReader::GetPrivateProfileSection(std::string_view name, std::string& buffer) {
    buffer.clear();
    lastBadLine_ = 0;
    auto it = byName_.find(name);
    if (it == byName_.end() || it->second.next == kNone)
        return 0;
    const Section& s = sections_[it->second.next];
    it->second.next = s.nextOfName;
    readEntries(s, buffer);
    // Counts the NULs too. A section without entries also gives 0, though the cursor has moved
    // past it.
    return buffer.size();
}

}  // namespace velmora::ini

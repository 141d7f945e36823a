/*
 * Indexes the sections of an INI-style text once, at construction, then copies out one section's
 * entries per request. Sections sharing a name are linked in file order, and a cursor per name
 * advances with each request. The index holds offsets into text_, which must therefore stay
 * unchanged.
 */
#include "platform/profile_section_reader.h"

#include "platform/text_file.h"

namespace velmora::platform {

namespace {

std::string_view trimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    // A non-blank exists here, so the backward search succeeds: for "  a b " the length is 4 - 2 +
    // 1 = 3.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

bool isSectionHeader(std::string_view t) {
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

ProfileSectionReader::ProfileSectionReader(FromFile, const std::string& path)
    : ProfileSectionReader(readTextFile(path).text) {}

ProfileSectionReader::ProfileSectionReader(std::string text) : text_(std::move(text)) {
    index();
}

void ProfileSectionReader::addSection(std::string_view name, size_t bodyStart, size_t headerLine) {
    size_t index = sections_.size();
    sections_.push_back(Section{bodyStart, text_.size(), headerLine});
    auto [it, added] = byName_.try_emplace(name, NameCursor{index, index});
    // For a repeated name, say sections 0 and 3, next stays 0, last becomes 3 and section 0 links
    // to 3.
    if (!added) {
        sections_[it->second.last].nextOfName = index;
        it->second.last = index;
    }
}

void ProfileSectionReader::index() {
    LineScanner lines(text_);
    std::string_view line;
    for (size_t number = 1; lines.next(line); ++number) {
        std::string_view header = trimSpaces(line);
        if (!isSectionHeader(header))
            continue;
        size_t start = static_cast<size_t>(line.data() - text_.data());
        // A section ends where the next header's line begins; the last one keeps the end of the
        // text from addSection.
        if (!sections_.empty())
            sections_.back().bodyEnd = start;
        addSection(header.substr(1, header.size() - 2), start + line.size(), number);
    }
}

void ProfileSectionReader::readEntries(const Section& s, std::string& buffer) {
    // The first line scanned is what follows the header on its own line, which is nothing.
    LineScanner lines(std::string_view(text_).substr(s.bodyStart, s.bodyEnd - s.bodyStart));
    size_t number = s.headerLine;
    for (std::string_view line; lines.next(line); ++number) {
        std::string_view entry = trimBlanks(line);
        if (entry.empty() || entry[0] == ';' || entry[0] == '#')
            continue;
        if (!lastBadLine_ && hasCharXmlCannotCarry(entry))
            lastBadLine_ = number;
        // Only the first '=' splits: "a = b=c" is stored as "a=b=c".
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            buffer += entry;
        } else {
            buffer += trimBlanks(entry.substr(0, eq));
            buffer += '=';
            buffer += trimBlanks(entry.substr(eq + 1));
        }
        buffer += '\0';
    }
}

size_t ProfileSectionReader::GetPrivateProfileSection(std::string_view name, std::string& buffer) {
    buffer.clear();
    lastBadLine_ = 0;
    auto it = byName_.find(name);
    // The result is 0 both when no section of this name is left and when the next one has no
    // entries.
    if (it == byName_.end() || it->second.next == kNone)
        return 0;
    const Section& s = sections_[it->second.next];
    it->second.next = s.nextOfName;
    readEntries(s, buffer);
    return buffer.size();
}

}  // namespace velmora::platform

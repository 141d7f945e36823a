#include "platform/profile_section_reader.h"

#include "platform/text_file.h"

namespace velmora::platform {

namespace {

std::string_view trimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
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

void ProfileSectionReader::addSection(std::string_view name) {
    size_t index = sections_.size();
    sections_.push_back(Section{entries_.size()});
    auto [it, added] = byName_.try_emplace(name, NameCursor{index, index});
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
        if (isSectionHeader(header)) {
            addSection(header.substr(1, header.size() - 2));
            continue;
        }
        std::string_view entry = trimBlanks(line);
        if (sections_.empty() || entry.empty() || entry[0] == ';' || entry[0] == '#')
            continue;
        size_t eq = entry.find('=');
        Entry e{entry, {}, eq != std::string_view::npos};
        if (e.hasEquals) {
            e.name = trimBlanks(entry.substr(0, eq));
            e.value = trimBlanks(entry.substr(eq + 1));
        }
        Section& current = sections_.back();
        if (!current.badLine && hasCharXmlCannotCarry(entry))
            current.badLine = number;
        entries_.push_back(e);
        ++current.entryCount;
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
    for (size_t i = s.firstEntry; i < s.firstEntry + s.entryCount; ++i) {
        const Entry& e = entries_[i];
        buffer += e.name;
        if (e.hasEquals) {
            buffer += '=';
            buffer += e.value;
        }
        buffer += '\0';
    }
    lastBadLine_ = s.badLine;
    return buffer.size();
}

}  // namespace velmora::platform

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

void ProfileSectionReader::index() {
    LineScanner lines(text_);
    std::string_view line;
    Section* current = nullptr;
    for (size_t number = 1; lines.next(line); ++number) {
        std::string_view header = trimSpaces(line);
        if (isSectionHeader(header)) {
            std::string_view name = header.substr(1, header.size() - 2);
            auto it = byName_.find(name);
            if (it == byName_.end())
                it = byName_.emplace(std::string(name), NameSections{}).first;
            it->second.sections.push_back(sections_.size());
            current = &sections_.emplace_back();
            continue;
        }
        std::string_view entry = trimBlanks(line);
        if (!current || entry.empty() || entry[0] == ';' || entry[0] == '#')
            continue;
        size_t eq = entry.find('=');
        Entry e{entry, {}, eq != std::string_view::npos, number};
        if (e.hasEquals) {
            e.name = trimBlanks(entry.substr(0, eq));
            e.value = trimBlanks(entry.substr(eq + 1));
        }
        if (!current->badLine && hasCharXmlCannotCarry(entry))
            current->badLine = number;
        current->entries.push_back(e);
    }
}

size_t ProfileSectionReader::GetPrivateProfileSection(std::string_view name, std::string& buffer) {
    buffer.clear();
    lastBadLine_ = 0;
    auto it = byName_.find(name);
    if (it == byName_.end() || it->second.delivered >= it->second.sections.size())
        return 0;
    const Section& s = sections_[it->second.sections[it->second.delivered++]];
    for (const Entry& e : s.entries) {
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

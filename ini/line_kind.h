// The one reading of an INI line, shared by the section scan of the converter and the INI view's
// colouring: a section header, an entry, a comment or a blank line. A line is read alone: whether
// an entry lies inside a section is the scan's matter.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora::ini {

enum class LineKind { Blank, Header, Entry, Comment };

// What a line is and where its parts lie, as offsets into it.
struct LineShape {
    LineKind kind = LineKind::Blank;
    // Header: from "[" to "]", both included, spaces around them left out. Entry: the entry with
    // spaces and tabs around it left out. Comment: from ";" or "#" to the line's end.
    size_t start = 0;
    size_t end = 0;
    // Entry: the name is start..keyEnd and the value valueStart..end, each without the spaces and
    // tabs around it; without "=" the name is the whole entry and the value empty.
    size_t keyEnd = 0;
    size_t valueStart = 0;
    bool hasEquals = false;
};

// The first "=" from p on, or end; eight bytes at a time, since most names are short and a call
// to a library search costs more than the search.
inline const char* findEquals(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        for (uint64_t w; end - p >= 8; p += 8) {
            std::memcpy(&w, p, 8);
            const uint64_t x = w ^ ('=' * kOnes);
            // The lowest marked byte is exact: marks above it may be false.
            if (const uint64_t m = (x - kOnes) & ~x & kHigh)
                return p + std::countr_zero(m) / 8;
        }
    }
    while (p < end && *p != '=') ++p;
    return p;
}

template <typename Char>
LineShape classifyLine(std::basic_string_view<Char> line) {
    auto isSpace = [](Char c) { return c == Char(' '); };
    auto isBlank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    const size_t n = line.size();
    LineShape s;
    // A header is trimmed of spaces only, so a tab before "[" or after "]" makes it none.
    size_t b = 0, e = n;
    while (b < e && isSpace(line[b])) ++b;
    while (e > b && isSpace(line[e - 1])) --e;
    if (e - b >= 2 && line[b] == Char('[') && line[e - 1] == Char(']')) {
        s.kind = LineKind::Header;
        s.start = b;
        s.end = e;
        return s;
    }
    while (b < n && isBlank(line[b])) ++b;
    if (b == n)
        return s;
    if (line[b] == Char(';') || line[b] == Char('#')) {
        s.kind = LineKind::Comment;
        s.start = b;
        s.end = n;
        return s;
    }
    e = n;
    while (isBlank(line[e - 1])) --e;
    s.kind = LineKind::Entry;
    s.start = b;
    s.end = e;
    size_t eq = b;
    if constexpr (sizeof(Char) == 1) {
        eq = static_cast<size_t>(findEquals(line.data() + b, line.data() + e) - line.data());
    } else {
        while (eq < e && line[eq] != Char('=')) ++eq;
    }
    if (eq == e) {
        s.keyEnd = s.valueStart = e;
        return s;
    }
    s.hasEquals = true;
    s.keyEnd = eq;
    while (s.keyEnd > b && isBlank(line[s.keyEnd - 1])) --s.keyEnd;
    s.valueStart = eq + 1;
    while (s.valueStart < e && isBlank(line[s.valueStart])) ++s.valueStart;
    return s;
}

inline LineShape classifyLine(std::string_view line) {
    return classifyLine<char>(line);
}

// The parts of a classified line.
inline std::string_view headerName(std::string_view line, const LineShape& s) {
    return line.substr(s.start + 1, s.end - s.start - 2);
}
inline std::string_view entryText(std::string_view line, const LineShape& s) {
    return line.substr(s.start, s.end - s.start);
}
inline std::string_view entryKey(std::string_view line, const LineShape& s) {
    return line.substr(s.start, s.keyEnd - s.start);
}
inline std::string_view entryValue(std::string_view line, const LineShape& s) {
    return line.substr(s.valueStart, s.end - s.valueStart);
}
}  // namespace velmora::ini

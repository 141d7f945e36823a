// What XML text is made of, as the program reads and writes it: the white space of XML (space,
// tab, CR, LF) and the escape of an element's text as libxml2's save writes it in a UTF-8
// document: &, <, > and a carriage return escaped, every other byte as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform {

inline constexpr bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the text is XML white space only (an empty one too).
inline bool isXmlBlank(std::string_view s) {
    for (char c : s)
        if (!isXmlSpace(c))
            return false;
    return true;
}

// The escaped form of the text, written at out, which has room for escapedSize(s) bytes (five a
// byte always do); returns the end.
char* escapeText(std::string_view s, char* out);

// Appends the escaped form of the text.
void appendEscapedText(std::string& out, std::string_view s);

// The length of the escaped form of the text.
inline size_t escapedSize(std::string_view s) {
    size_t size = s.size();
    for (char c : s) size += c == '&' || c == '\r' ? 4 : (c == '<' || c == '>') ? 3 : 0;
    return size;
}

}  // namespace velmora::platform

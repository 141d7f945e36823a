// Text of an element as libxml2's save writes it in a UTF-8 document: &, <, > and a carriage
// return escaped, every other byte as it is.
#pragma once

#include <string>
#include <string_view>

namespace velmora::xml {

inline void appendEscapedText(std::string& out, std::string_view s) {
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        std::string_view e;
        switch (s[i]) {
            case '&':
                e = "&amp;";
                break;
            case '<':
                e = "&lt;";
                break;
            case '>':
                e = "&gt;";
                break;
            case '\r':
                e = "&#13;";
                break;
            default:
                continue;
        }
        out.append(s.substr(from, i - from));
        out.append(e);
        from = i + 1;
    }
    out.append(s.substr(from));
}

}  // namespace velmora::xml

#include "ini/line_scan.h"

namespace velmora::ini {

bool LineScanner::next(std::string_view& line) {
    if (pos_ >= text_.size())
        return false;
    const char* data = text_.data();
    const size_t n = text_.size();
    size_t end = pos_;
    while (end < n && data[end] != '\n' && data[end] != '\r') ++end;
    line = text_.substr(pos_, end - pos_);
    if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n')
        ++end;
    pos_ = end + 1;
    return true;
}

std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + lineEnd.size());
    LineScanner lines(text);
    for (std::string_view line; lines.next(line);) {
        out += line;
        out += lineEnd;
    }
    return out;
}

std::string_view trimSpaces(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace velmora::ini

/*
 * Finds the line an offset falls on and gives text uniform line ends, both by walking the lines
 * LineScanner yields.
 */
#include "platform/text_lines.h"

namespace velmora::platform {

size_t lineOf(std::string_view text, size_t offset) {
    size_t line = 1;
    LineScanner lines(text);
    for (std::optional<Line> l; (l = lines.next()) && !l->end.empty(); ++line)
        if (static_cast<size_t>(l->end.data() - text.data()) + l->end.size() > offset)
            break;
    return line;
}

std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + lineEnd.size());
    LineScanner lines(text);
    while (std::optional<Line> l = lines.next()) {
        out += l->text;
        out += lineEnd;
    }
    return out;
}

}  // namespace velmora::platform

/*
 * Makes outside text fit for a message by walking it one character at a time. displayName copies a
 * valid character as it is or hands it to appendEscape when mustEscape says so; a byte that starts
 * no valid sequence is escaped alone.
 */
#include "platform/display_name.h"

#include <cstdio>

#include "platform/text_codec.h"

namespace velmora::platform {

namespace {

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool mustEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

void appendEscape(std::string& out, char32_t c) {
    switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
    out += buf;
}

// The length of the valid UTF-8 sequence at the start of s, 0 when it is not one.
size_t validSequenceLength(std::string_view s) {
    // The shortest valid prefix is exactly one character, since a part of a longer sequence is not
    // valid UTF-8 by itself.
    for (size_t n = 1; n <= 4 && n <= s.size(); ++n)
        if (isValidUtf8(s.substr(0, n)))
            return n;
    return 0;
}

}  // namespace

std::string displayName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        size_t n = validSequenceLength(name);
        if (n == 0) {
            // Drops one byte only, so reading resumes right after it: 0xC3 followed by "A" gives
            // \xC3 and then a plain A.
            appendEscape(out, static_cast<unsigned char>(name[0]));
            name.remove_prefix(1);
            continue;
        }
        size_t pos = 0;
        char32_t c = nextCodePoint(name, pos);
        if (mustEscape(c))
            appendEscape(out, c);
        else
            out.append(name.substr(0, n));
        name.remove_prefix(n);
    }
    return out;
}

}  // namespace velmora::platform

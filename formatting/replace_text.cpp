#include "formatting/replace_text.h"

namespace velmora::formatting {

namespace {

// Lower case for the letters of Latin-1, Greek and Cyrillic whose two cases are one code unit
// each; every other unit is its own fold.
char16_t foldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 32;
    if (c >= 0x391 && c <= 0x3A9)
        return c == 0x3A2 ? c : c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    return c;
}

bool equalAt(std::u16string_view s, size_t pos, std::u16string_view find) {
    for (size_t k = 0; k < find.size(); ++k)
        if (foldCase(s[pos + k]) != foldCase(find[k]))
            return false;
    return true;
}

size_t search(std::u16string_view s, std::u16string_view find, size_t from, bool ignoreCase) {
    if (!ignoreCase)
        return s.find(find, from);
    for (size_t pos = from; pos + find.size() <= s.size(); ++pos)
        if (equalAt(s, pos, find))
            return pos;
    return std::u16string_view::npos;
}

}  // namespace

std::u16string Replace_Text(std::u16string_view expression, std::u16string_view find,
                            std::u16string_view replaceWith, int32_t compare) {
    if (find.empty())
        return std::u16string(expression);
    // Searching on from behind the inserted text of the new text is searching the rest of the
    // given text behind the match, so the result is built in one pass.
    std::u16string s;
    size_t done = 0;
    for (size_t pos = search(expression, find, 0, true); pos != std::u16string_view::npos;
         pos = search(expression, find, done, compare != kCompareExact)) {
        s.append(expression.substr(done, pos - done));
        s.append(replaceWith);
        done = pos + find.size();
    }
    s.append(expression.substr(done));
    return s;
}

}  // namespace velmora::formatting

// Fuzz target: Replace_Text with fuzzed arguments, checked against a plain loop that replaces
// the occurrences one at a time in the text as it grows, searching on from behind each inserted
// text. The input is the compare mode (one byte), the lengths of find and replaceWith in 16-bit
// units (one byte each), then the units of find, replaceWith and the expression.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "formatting/replace_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using velmora::fuzz::check;

std::u16string units(std::string_view bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += char16_t(static_cast<unsigned char>(bytes[i]) |
                        static_cast<unsigned char>(bytes[i + 1]) << 8);
    return out;
}

// Whether two units are one letter in different case. Taken from Replace_Text itself, one unit
// at a time, so that the loop below checks the searching, not the case table.
class SameLetter {
  public:
    bool operator()(char16_t a, char16_t b) {
        if (a == b)
            return true;
        auto [it, added] = known_.try_emplace({a, b}, false);
        if (added)
            it->second =
                velmora::formatting::Replace_Text(std::u16string(1, a), std::u16string(1, b), u"",
                                                  velmora::formatting::kCompareIgnoreCase)
                    .empty();
        return it->second;
    }

  private:
    std::map<std::pair<char16_t, char16_t>, bool> known_;
};

size_t find(std::u16string_view s, std::u16string_view what, size_t from, bool ignoreCase,
            SameLetter& same) {
    for (size_t pos = from; pos + what.size() <= s.size(); ++pos) {
        size_t k = 0;
        while (k < what.size() && (ignoreCase ? same(s[pos + k], what[k]) : s[pos + k] == what[k]))
            ++k;
        if (k == what.size())
            return pos;
    }
    return std::u16string_view::npos;
}

std::u16string plainReplace(std::u16string_view expression, std::u16string_view what,
                            std::u16string_view with, int32_t compare) {
    std::u16string s(expression);
    if (what.empty())
        return s;
    SameLetter same;
    size_t replaced = 0;
    for (size_t pos = find(s, what, 0, true, same); pos != std::u16string_view::npos;) {
        s = s.substr(0, pos) + std::u16string(with) + s.substr(pos + what.size());
        check(++replaced <= expression.size(), "an occurrence was replaced twice");
        size_t from = pos + with.size();
        pos = from > s.size()
                  ? std::u16string_view::npos
                  : find(s, what, from, compare != velmora::formatting::kCompareExact, same);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    auto compare = static_cast<int32_t>(static_cast<int8_t>(data[0]));
    std::u16string all = units(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));
    std::u16string_view rest(all);
    std::u16string_view what = rest.substr(0, data[1]);
    rest.remove_prefix(what.size());
    std::u16string_view with = rest.substr(0, data[2]);
    rest.remove_prefix(with.size());
    check(velmora::formatting::Replace_Text(rest, what, with, compare) ==
              plainReplace(rest, what, with, compare),
          "Replace_Text differs from the plain loop");
    return 0;
}

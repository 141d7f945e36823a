#include "formatting/replace_text.h"

#include <gtest/gtest.h>

#include <vector>

using velmora::formatting::kCompareExact;
using velmora::formatting::kCompareIgnoreCase;
using velmora::formatting::Replace_Text;

namespace {

struct Case {
    const char* what;
    std::u16string expression, find, replaceWith;
    int32_t compare;
    std::u16string result;
};

TEST(ReplaceText, FirstMatchIgnoresCaseLaterOnesUseTheCompareMode) {
    const std::vector<Case> cases = {
        {"declaration in capitals", u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", u"utf-16",
         u"utf-8", kCompareExact, u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
        {"capitals twice: only the first", u"UTF-16 UTF-16", u"utf-16", u"utf-8", kCompareExact,
         u"utf-8 UTF-16"},
        {"capitals then lower case: both", u"UTF-16 utf-16", u"utf-16", u"utf-8", kCompareExact,
         u"utf-8 utf-8"},
        {"lower case everywhere", u"utf-16<V>utf-16</V>utf-16", u"utf-16", u"utf-8", kCompareExact,
         u"utf-8<V>utf-8</V>utf-8"},
        {"mixed case behind the first, ignoring case", u"Utf-16 uTF-16", u"utf-16", u"utf-8",
         kCompareIgnoreCase, u"utf-8 utf-8"},
        {"no occurrence", u"<R>utf-8 utf16</R>", u"utf-16", u"utf-8", kCompareExact,
         u"<R>utf-8 utf16</R>"},
        {"empty text", u"", u"utf-16", u"utf-8", kCompareExact, u""},
        {"replacement holds the find text", u"abca", u"a", u"aa", kCompareExact, u"aabcaa"},
        {"replacement holds it, ignoring case", u"AbA", u"a", u"Aa", kCompareIgnoreCase, u"AabAa"},
        {"empty replacement removes every match", u"xaxax", u"x", u"", kCompareExact, u"aa"},
        {"match at the very end", u"abc", u"c", u"d", kCompareExact, u"abd"},
        {"the whole text", u"abc", u"ABC", u"", kCompareExact, u""},
        {"overlapping candidates", u"aaa", u"aa", u"b", kCompareExact, u"ba"},
        {"find longer than the text", u"ab", u"abc", u"x", kCompareExact, u"ab"},
        {"letters beyond ASCII", u"\u00C9t\u00E9 \u00C9T\u00C9", u"\u00E9t\u00E9", u"x",
         kCompareIgnoreCase, u"x x"},
        {"units of a surrogate pair", u"\U0001F600a\U0001F600", u"\U0001F600", u"b", kCompareExact,
         u"bab"},
        {"empty find changes nothing", u"abc", u"", u"x", kCompareExact, u"abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Replace_Text(c.expression, c.find, c.replaceWith, c.compare), c.result) << c.what;
}

}  // namespace

/*
 * Checks how one line, given without its line end, is sorted into header, entry, comment or blank,
 * and where its parts begin and end. The positions found are turned into text and compared with a
 * table of lines. A second test runs the same classifier over 16-bit text and expects the same
 * positions as for 8-bit text.
 */
#include "ini/line_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora::ini;

namespace {

struct Shape {
    LineKind kind;
    std::string a;  // header: the name; entry: the name; comment: the comment
    std::string b;  // entry: the value
    bool equals = false;
};

// Cuts the parts out of the line by the positions in the shape, so a position that is off by one
// shows as a wrong text. Which positions are read depends on the kind.
Shape shapeOf(const std::string& line) {
    LineShape s = classifyLine(line);
    switch (s.kind) {
        case LineKind::Header:
            return {s.kind, std::string(headerName(line, s)), ""};
        case LineKind::Entry:
            return {s.kind, std::string(entryKey(line, s)), std::string(entryValue(line, s)),
                    s.hasEquals};
        case LineKind::Comment:
            return {s.kind, line.substr(s.start, s.end - s.start), ""};
        case LineKind::Blank:
            break;
    }
    return {s.kind, "", ""};
}

TEST(ClassifyLine, TellsHeadersEntriesCommentsAndBlanks) {
    struct Case {
        std::string line;
        Shape shape;
    };
    using K = LineKind;
    // Spaces may surround a header but a tab may not: "\t[A]" is an entry. The last bracket closes
    // the name, giving "a]b" for "[a]b]". A comment keeps its trailing blanks, while names and
    // values lose theirs. The equals flag is what separates "trail=" from "bare", as both have an
    // empty value.
    const std::vector<Case> cases = {
        {"", {K::Blank, "", ""}},
        {" \t ", {K::Blank, "", ""}},
        {"[A]", {K::Header, "A", ""}},
        {"  [ A b ]  ", {K::Header, " A b ", ""}},
        {"[]", {K::Header, "", ""}},
        {"[a]b]", {K::Header, "a]b", ""}},
        {"[", {K::Entry, "[", ""}},
        {"\t[A]", {K::Entry, "[A]", ""}},
        {"[A]\t", {K::Entry, "[A]", ""}},
        {"[A] ; note", {K::Entry, "[A] ; note", ""}},
        {"; c", {K::Comment, "; c", ""}},
        {" \t# c ", {K::Comment, "# c ", ""}},
        {"k=v", {K::Entry, "k", "v", true}},
        {"\tplain = spaced\t", {K::Entry, "plain", "spaced", true}},
        {"a = b = c", {K::Entry, "a", "b = c", true}},
        {"=lead", {K::Entry, "", "lead", true}},
        {"trail=", {K::Entry, "trail", "", true}},
        {" = ", {K::Entry, "", "", true}},
        {"bare", {K::Entry, "bare", "", false}},
        {"q=\"quoted ; kept\"", {K::Entry, "q", "\"quoted ; kept\"", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.line + "'");
        Shape got = shapeOf(c.line);
        EXPECT_EQ(got.kind, c.shape.kind);
        EXPECT_EQ(got.a, c.shape.a);
        EXPECT_EQ(got.b, c.shape.b);
        EXPECT_EQ(got.equals, c.shape.equals);
    }
}

TEST(ClassifyLine, ReadsUtf16LinesAlike) {
    for (std::u16string line : {u"  [ A ]  ", u"\t[A]", u" key = value ", u";c", u"\t"}) {
        // Copying unit by unit is right because these lines are ASCII; it also keeps the offsets
        // equal in both forms.
        std::string narrow(line.begin(), line.end());
        LineShape wide = classifyLine(std::u16string_view(line));
        LineShape plain = classifyLine(narrow);
        EXPECT_EQ(wide.kind, plain.kind);
        EXPECT_EQ(wide.start, plain.start);
        EXPECT_EQ(wide.end, plain.end);
        EXPECT_EQ(wide.keyEnd, plain.keyEnd);
        EXPECT_EQ(wide.valueStart, plain.valueStart);
    }
}

}  // namespace

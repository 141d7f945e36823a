#include "formatting/pretty_print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "formatting/display_step.h"
#include "support/fixtures.h"

using namespace velmora::test;
using modMain::Pretty_Print_XML;
using modMain::StringXmlView;
namespace fs = std::filesystem;

namespace {

const std::string kDocument = "<?xml version=\"1.0\"?>\r\n<R><A>x</A></R>\r\n";

// The view's text after formatting a copy of it with the stylesheet of programDir.
std::string formatted(const std::string& text, const std::string& programDir) {
    StringXmlView view(text);
    Pretty_Print_XML(text, view, programDir);
    return view.text();
}

// A stylesheet that writes exactly the given text, whatever the document.
std::string stylesheetOutputting(const std::string& output) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:output method='text' encoding='UTF-8'/>"
           "<xsl:template match='/'><xsl:text>" +
           output +
           "</xsl:text></xsl:template>"
           "</xsl:stylesheet>";
}

struct LengthCase {
    const char* what;
    std::string output;
    bool shown;
};

// The length counts UTF-16 code units, not bytes.
TEST(PrettyPrintXml, ShowsOnlyAnOutputLongerThanFiftyCharacters) {
    const std::vector<LengthCase> cases = {
        {"50 characters", std::string(50, 'x'), false},
        {"51 characters", std::string(51, 'x'), true},
        {"50 characters in 51 bytes", "\xC3\xA9" + std::string(49, 'x'), false},
        {"51 characters in 52 bytes", "\xC3\xA9" + std::string(50, 'x'), true},
        {"49 characters in 50 code units", "\xF0\x9F\x98\x80" + std::string(48, 'x'), false},
        {"50 characters in 51 code units", "\xF0\x9F\x98\x80" + std::string(49, 'x'), true},
        {"no output", "", false},
    };
    for (const LengthCase& c : cases) {
        ScratchDir dir;
        writeBytes(dir.file("pretty.xsl"), stylesheetOutputting(c.output));
        EXPECT_EQ(formatted(kDocument, dir.path().string()), c.shown ? c.output : kDocument)
            << c.what;
    }
}

struct FailureCase {
    const char* what;
    std::string stylesheet;  // the text of pretty.xsl; no file when empty
    std::string text;
};

TEST(PrettyPrintXml, AnyFailureLeavesTheViewAsItWas) {
    const std::string longOutput = stylesheetOutputting(std::string(60, 'x'));
    const std::vector<FailureCase> cases = {
        {"no pretty.xsl", "", kDocument},
        {"pretty.xsl not well-formed", readBytes(fixture("xsl/malformed.xsl")), kDocument},
        {"pretty.xsl no stylesheet", readBytes(fixture("xsl/not-a-stylesheet.xsl")), kDocument},
        {"text not well-formed", longOutput, "<R><A>x</A>"},
        {"empty text", longOutput, ""},
        {"text declaring entities", longOutput, "<!DOCTYPE R [<!ENTITY e \"e\">]><R>&e;</R>"},
    };
    for (const FailureCase& c : cases) {
        ScratchDir dir;
        if (!c.stylesheet.empty())
            writeBytes(dir.file("pretty.xsl"), c.stylesheet);
        StringXmlView view("the view's own text");
        Pretty_Print_XML(c.text, view, dir.path().string());
        EXPECT_EQ(view.text(), "the view's own text") << c.what;
    }
}

TEST(PrettyPrintXml, AStylesheetMayNotWriteFiles) {
    ScratchDir dir;
    fs::copy_file(fixture("xsl/hostile.xsl"), dir.file("pretty.xsl"));
    EXPECT_EQ(formatted(kDocument, dir.path().string()), kDocument);
    for (const fs::path& base : {fs::current_path(), dir.path()}) {
        EXPECT_FALSE(fs::exists(base / "velmora-hostile-output.txt")) << base;
        EXPECT_FALSE(fs::exists(base / "velmora-hostile-dir")) << base;
    }
}

// The view's text of a document file as the program shows it.
std::string shownFile(const std::string& path) {
    StringXmlView view(modMain::viewTextOfFile(path));
    modMain::Show_Formatted_XML(view, programDir());
    return view.text();
}

std::string shown(const std::string& fixtureName) {
    return shownFile(fixture("xml/" + fixtureName));
}

// indented.xml is example.xml laid out as pretty.xsl lays it out.
TEST(PrettyXsl, LaysTheDocumentOutOneElementPerLine) {
    EXPECT_EQ(shown("example.xml"), readBytes(fixture("xml/indented.xml")));
}

TEST(PrettyXsl, KeepsBlankLeavesExactly) {
    std::string blank = shown("blank-names.xml");
    EXPECT_NE(blank.find("\n      <Name>   </Name>\n"), std::string::npos) << blank;
    EXPECT_NE(blank.find("\n          <Name> </Name>\n          <Value>  </Value>\n"),
              std::string::npos)
        << blank;
}

TEST(PrettyXsl, LaysOutAnewADocumentLaidOutAlready) {
    EXPECT_EQ(shown("indented.xml"), readBytes(fixture("xml/indented.xml")));
    ScratchDir dir;
    std::string tabbed;  // each indenting space a tab, lines ending in CR LF
    bool indenting = true;
    for (char c : readBytes(fixture("xml/indented.xml"))) {
        tabbed += indenting && c == ' ' ? "\t" : c == '\n' ? "\r\n" : std::string(1, c);
        indenting = c == '\n' || (indenting && c == ' ');
    }
    writeBytes(dir.file("tabbed.xml"), tabbed);
    EXPECT_EQ(shownFile(dir.file("tabbed.xml")), readBytes(fixture("xml/indented.xml")));
}

}  // namespace

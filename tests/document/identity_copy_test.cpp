/*
 * Compares the identity layout, which writes a copying stylesheet's output straight from the
 * source text, with what libxslt writes for the same pair. libxsltOutput gives the reference,
 * fastOutput the layout's answer, and transformNode is held to the same reference. The tests cross
 * lists of stylesheets with lists of sources: a copying stylesheet with a simple source must be
 * laid out, and a pairing with a near miss or another kind of source must be declined. Fixture
 * documents and trees changed in memory follow.
 */
#include "document/streaming/identity_copy.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/modConvert.h"
#include "document/xml_document.h"
#include "formatting/display_step.h"
#include "support/fixtures.h"
#include "support/same_text.h"

using namespace velmora::xml;
using namespace velmora::test;

namespace {

// The libxml2 and libxslt trees have their own free functions, which plain delete can't replace.
// unique_ptr doesn't call its deleter for a null pointer.
struct FreeDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct FreeStyle {
    void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;
using StylePtr = std::unique_ptr<xsltStylesheet, FreeStyle>;

// A compiled stylesheet owns the document it was parsed from and frees it with itself. Handing
// over a deep copy leaves the caller's Document with its own tree, so one Document can be compiled
// again for each source.
StylePtr compile(const Document& xsl) {
    return StylePtr(xsltParseStylesheetDoc(xmlCopyDoc(xsl.raw(), 1)));
}

// What libxslt itself writes for a copy of the source and the stylesheet.
std::string libxsltOutput(const Document& source, const Document& xsl) {
    StylePtr style = compile(xsl);
    // Whitespace stripping removes nodes from the source tree while libxslt runs. The copy takes
    // that change, so the caller can still pass the same source to transformNode afterwards.
    DocPtr src(xmlCopyDoc(source.raw(), 1));
    DocPtr result(xsltApplyStylesheet(style.get(), src.get(), nullptr));
    xmlChar* out = nullptr;
    int len = 0;
    // The stylesheet is needed here too, as its xsl:output settings decide the declaration, the
    // encoding and the indentation. The buffer comes from libxml2's allocator, hence xmlFree once
    // the text is copied out.
    xsltSaveResultToString(&out, &len, result.get(), style.get());
    std::string text(reinterpret_cast<const char*>(out), static_cast<size_t>(len));
    xmlFree(out);
    return text;
}

// The identity layout of the source text, if it is taken.
bool fastOutput(const std::string& source, const Document& xsl, std::string& text) {
    velmora::xml::LaidOutCopy laid = layOutIdentityCopy(xsl, source);
    // On a refusal text is not written to, which lets a caller put a marker in it beforehand and
    // check that it is still there.
    if (laid.layout != CopyLayout::Laid)
        return false;
    text = std::move(laid.text);
    return true;
}

// Blank text has to be kept from the parse on, so that the stylesheet's space rules decide what is
// stripped. The option is set before loading because it acts during the parse. A failed ASSERT
// leaves just this function, not the test that called it.
void load(Document& d, const std::string& text) {
    d.setPreserveWhiteSpace(true);
    ASSERT_TRUE(d.loadXML(text)) << text;
}

// Builds a stylesheet whose one template copies what select names. top goes in before that
// template, so output, space rules or an extra declaration can be varied while the rest stays
// fixed.
std::string identity(const std::string& top, const std::string& select = "node()",
                     const std::string& root = "xsl:stylesheet") {
    return "<" + root + " version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + top +
           "<xsl:template match='/'><xsl:copy-of select='" + select + "'/></xsl:template></" +
           root + ">";
}

const std::string kOutput =
    "<xsl:output method='xml' version='1.0' encoding='UTF-8' indent='yes'/>";
// A name given outright outranks the wildcard, so a blank Value keeps its blank while a blank
// Other is stripped.
const std::string kOurSpaces =
    "<xsl:strip-space elements='*'/><xsl:preserve-space elements='Name Value Count'/>";

// Documents of elements and text, which the identity layout takes.
const std::vector<std::string> kSimpleSources = {
    "<R/>",
    "<R><A>1</A><B/><C></C></R>",
    "<R>\n  <A> x </A>\n  <B>\n  </B>\n</R>\n",
    "<R><Name>   </Name><Value>\t</Value><Count>\r\n</Count><Other> </Other><Key> <Name/> </Key>"
    "</R>",
    "<R><N>   </N><V>a &amp; &lt;b&gt; &#13; \"q\" 'a' caf\xC3\xA9 \xF0\x9F\x98\x80</V>"
    "<M>mixed<I>inner<J/></I>tail</M><M> <I/> </M></R>",
    "<?xml version=\"1.0\" standalone=\"yes\"?><R>\t<A/>\t</R>",
    // Text after an element child, and elements after it: the layout learns of the text late.
    "<R>\n <K>\n  <N>a</N>x\n </K>\n <S>\n  <N>b</N>\n </S>\n</R>\n",
    "<R><A><B/>t<C><D/></C></A><E><F/></E></R>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList><Count>1</Count>"
    "<Section><Name>S</Name><KeyList><Count>1</Count><Key><Name>k</Name><Value> </Value></Key>"
    "</KeyList></Section></SectionList></INISchema>",
    // Deeper than libxml2 indents, with blank text at every level.
    [] {
        // Opening tags are appended and closing tags prepended, which keeps the nesting right:
        // after two rounds open ends in L1, and close begins with L1 followed by L0.
        std::string open, close;
        for (int i = 0; i < 34; ++i) {
            open += "<L" + std::to_string(i) + ">\n ";
            close = " </L" + std::to_string(i) + ">" + close;
        }
        return "<R> " + open + "<Value> </Value>" + close + "</R>";
    }(),
    // More element names than the space rules keep, some stripped, some not.
    [] {
        // Names run from E0 to E79. One stylesheet below strips E3 and E70 by name, one early and
        // one late in that range, and leaves their neighbours as they are.
        std::string s = "<R>";
        for (int i = 0; i < 80; ++i)
            s += "<E" + std::to_string(i) + "> <X/> </E" + std::to_string(i) + ">";
        return s + "</R>";
    }(),
    "<R><A>" + std::string(100000, 'a') + "&amp;&lt;</A><B>" + std::string(70000, ' ') + "</B></R>",
    // Text beside elements learnt of after much of the layout is handed on: it begins again.
    [] {
        // Each A element takes 17 bytes, so about 340,000 bytes go by before M shows text beside
        // an element.
        std::string s = "<R>";
        for (int i = 0; i < 20000; ++i) s += "<A> <B>x</B> </A>";
        return s + "<M><I/>tail</M></R>";
    }(),
};

// Documents the identity layout leaves to libxslt.
const std::vector<std::string> kOtherSources = {
    "<R a='1'><A/></R>",         "<R><!-- c --><A/></R>",
    "<!-- top --><R/>",          "<R/><?pi after?>",
    "<R xmlns='urn:x'><A/></R>", "<p:R xmlns:p='urn:p'><p:A> </p:A></p:R>",
    "<R><![CDATA[<x>]]></R>",    "<R><?pi x?></R>",
    "<!DOCTYPE R><R/>",
};

// Stylesheets that only copy the document: the identity layout takes them.
std::vector<std::string> copyStylesheets() {
    // No expected output is listed, because libxslt supplies it for each pairing. The entries vary
    // the select expression, the root element's name, the space rules including overlapping ones,
    // and the output settings, one of them spread over two xsl:output elements.
    return {
        readBytes(programDir() + "/pretty.xsl"),
        identity(kOutput + kOurSpaces),
        identity(kOutput + kOurSpaces, "/"),
        identity(kOutput + kOurSpaces, "/node()", "xsl:transform"),
        identity(kOutput),
        identity(kOutput + "<xsl:strip-space elements='R M E3 E70 L5'/>"),
        identity(kOutput + "<xsl:preserve-space elements='*'/>"),
        identity(kOutput + "<xsl:preserve-space elements='*'/><xsl:strip-space elements='*'/>"),
        identity(kOutput + "<xsl:strip-space elements='Name R'/><xsl:preserve-space "
                           "elements='Name'/>"),
        identity("<xsl:output method='xml' encoding='utf-8' indent='no'/>" + kOurSpaces),
        identity("<xsl:output method='xml' encoding='UTF-8'/>" + kOurSpaces),
        identity("<xsl:output method='xml' encoding='UTF-8' indent='yes' "
                 "omit-xml-declaration='yes'/>" +
                 kOurSpaces),
        identity("<xsl:output method='xml' encoding='UTF-8' omit-xml-declaration='no' "
                 "indent='no'/><!-- a comment --><xsl:output indent='yes'/>" +
                 kOurSpaces),
    };
}

// Stylesheets that differ from a copy, or write what this layout does not: libxslt runs them.
std::vector<std::string> nearMisses() {
    // identity adds its own copying template every time, so it can't express a sheet whose
    // template is itself the difference. sheet wraps its content as given, and t is the plain
    // template for the cases that still need one.
    const std::string t = "<xsl:template match='/'><xsl:copy-of select='node()'/></xsl:template>";
    auto sheet = [](const std::string& inside) {
        return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" +
               inside + "</xsl:stylesheet>";
    };
    // An entry may differ by very little: "node() " has just a trailing blank more than the
    // accepted select. Being declined is no error, since libxslt then produces the output.
    return {
        identity(kOutput + kOurSpaces, "*"),
        identity(kOutput + kOurSpaces, "node() "),
        identity(kOurSpaces),  // no method: an html root would switch it
        identity("<xsl:output method='text' encoding='UTF-8'/>"),
        identity("<xsl:output method='html' encoding='UTF-8'/>"),
        identity(kOutput + "<xsl:output doctype-system='r.dtd'/>"),
        identity(kOutput + "<xsl:output standalone='yes'/>"),
        identity(kOutput + "<xsl:output cdata-section-elements='A'/>"),
        identity(kOutput + "<xsl:output media-type='text/xml'/>"),
        identity("<xsl:output method='xml' version='1.1' encoding='UTF-8' indent='yes'/>"),
        identity(kOutput + "<xsl:param name='p'/>"),
        identity(kOutput + "<xsl:key name='k' match='A' use='.'/>"),
        identity(kOutput + "<xsl:template match='A'><B/></xsl:template>"),
        identity(kOutput + "<xsl:variable name='v' select='1'/>"),
        identity(kOutput + "<x:data xmlns:x='urn:x'/>"),
        identity(kOutput + "<xsl:strip-space elements='p:*' xmlns:p='urn:p'/>"),
        sheet(kOutput +
              "<xsl:template match='/' mode='m'><xsl:copy-of select='node()'/>"
              "</xsl:template>" +
              t),
        sheet(kOutput + "<xsl:template match='/'><xsl:copy-of select='node()'/><xsl:copy-of "
                        "select='node()'/></xsl:template>"),
        sheet(kOutput + "<xsl:template match='/' xml:space='preserve'> <xsl:copy-of "
                        "select='node()'/> </xsl:template>"),
        sheet(kOutput + "<xsl:template match='/'><xsl:for-each select='node()'><xsl:copy-of "
                        "select='.'/></xsl:for-each></xsl:template>"),
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
        "xmlns='urn:d'>" +
            kOutput + t + "</xsl:stylesheet>",
        "<xsl:stylesheet version='2.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" +
            kOutput + t + "</xsl:stylesheet>",
    };
}

TEST(IdentityCopy, LaysTheSourceOutAsLibxsltWritesTheCopy) {
    for (const std::string& xsl : copyStylesheets()) {
        Document stylesheet;
        load(stylesheet, xsl);
        for (const std::string& source : kSimpleSources) {
            // The trace is cut to 200 characters because some sources run to hundreds of
            // thousands.
            SCOPED_TRACE(xsl + "\n" + source.substr(0, 200));
            Document src;
            load(src, source);
            std::string expected = libxsltOutput(src, stylesheet);
            std::string fast;
            EXPECT_TRUE(fastOutput(source, stylesheet, fast));
            EXPECT_TRUE(sameText(fast, expected));
            EXPECT_TRUE(sameText(src.transformNode(stylesheet), expected));
        }
    }
}

TEST(IdentityCopy, LeavesEverythingElseToLibxslt) {
    // The simple sources come first, so an index below kSimpleSources.size() marks a source that
    // the layout takes. Changing the order would break that test further down.
    std::vector<std::string> sources = kSimpleSources;
    sources.insert(sources.end(), kOtherSources.begin(), kOtherSources.end());
    std::vector<std::pair<std::string, bool>> cases;  // stylesheet, whether it is a copy
    for (const std::string& xsl : copyStylesheets()) cases.emplace_back(xsl, true);
    for (const std::string& xsl : nearMisses()) cases.emplace_back(xsl, false);
    for (const auto& [xsl, copies] : cases) {
        Document stylesheet;
        load(stylesheet, xsl);
        for (size_t i = 0; i < sources.size(); ++i) {
            const std::string& source = sources[i];
            bool simple = i < kSimpleSources.size();
            SCOPED_TRACE(xsl + "\n" + source.substr(0, 200));
            Document src;
            load(src, source);
            std::string expected = libxsltOutput(src, stylesheet);
            std::string fast = "untouched";
            // Both conditions must hold for the layout to accept: a simple source under a near
            // miss is declined, and so is a source with an attribute under a true copy.
            // transformNode has to match libxslt either way.
            EXPECT_EQ(fastOutput(source, stylesheet, fast), copies && simple);
            if (!(copies && simple)) {
                EXPECT_EQ(fast, "untouched");
            }
            EXPECT_EQ(src.transformNode(stylesheet), expected);
        }
    }
}

// The view texts of every fixture document and of every converted INI fixture, as a file fills
// the view (lines ended by CR LF): laid out as libxslt writes the copy, or left to it.
TEST(IdentityCopy, LaysOutEveryFixtureAsLibxslt) {
    ScratchDir dir;
    std::vector<std::string> texts;
    for (const auto& e : std::filesystem::directory_iterator(fixture("xml")))
        texts.push_back(velmora::formatting::viewTextOfFile(e.path().string()));
    size_t converted = 0;
    for (const auto& e : std::filesystem::directory_iterator(fixture("ini"))) {
        // A returned failure means there is no document to test. c.xml is used again in each
        // round, so its text is read before the next conversion.
        if (modConvert::Convert_INI_To_XML(e.path().string(), dir.file("c.xml")))
            continue;
        texts.push_back(velmora::formatting::viewTextOfFile(dir.file("c.xml")));
        ++converted;
    }
    Document stylesheet;
    load(stylesheet, readBytes(programDir() + "/pretty.xsl"));
    size_t laid = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 300));
        std::string fast;
        // A fixture may hold things the layout declines, such as attributes or comments, so a
        // refusal is passed over here and shows only in the count.
        if (!fastOutput(text, stylesheet, fast))
            continue;
        ++laid;
        Document src;
        load(src, text);
        EXPECT_EQ(fast, libxsltOutput(src, stylesheet));
    }
    // Every converted document is laid out without libxslt.
    EXPECT_GE(laid, converted);
    // Guards against an empty run: if no INI fixture converted, the comparison before this one
    // would hold with zero on both sides.
    EXPECT_GT(converted, 10u);
}

// Trees built in memory may hold what no parser makes: text without content, which the copy
// leaves out, and empty text, which it keeps. libxslt transforms them.
TEST(IdentityCopy, TreesBuiltInMemoryGoToLibxslt) {
    Document stylesheet;
    load(stylesheet, readBytes(programDir() + "/pretty.xsl"));
    // The cast gives both list entries the type const char*; a bare nullptr beside a string
    // literal would leave the list's type undeducible.
    for (const char* content : {static_cast<const char*>(nullptr), ""}) {
        Document src;
        load(src, "<R><Value><B/></Value></R>");
        xmlNode* a = xmlDocGetRootElement(src.raw())->children;
        xmlNode* t = xmlNewDocText(src.raw(), BAD_CAST "x");
        // xmlAddChild merges a text node into a text sibling at the end and frees the one passed
        // in. The last child here is the element B, so t stays a node of its own and can be used
        // below.
        xmlAddChild(a, t);
        xmlNodeSetContent(t, reinterpret_cast<const xmlChar*>(content));
        // Makes sure the tree really holds the case meant, null content in the first round and an
        // empty string in the second, before the outputs are compared.
        ASSERT_EQ(t->content == nullptr, content == nullptr);
        EXPECT_EQ(src.transformNode(stylesheet), libxsltOutput(src, stylesheet));
    }
}

}  // namespace

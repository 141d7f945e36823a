/*
 * Exercises Document and Node from loading through editing and selecting to saving and
 * transforming. Many tests make a round trip: text is set on a node, saved to a scratch folder and
 * loaded into a second Document, so that an escaping mistake shows as a changed value. Failures
 * come in two kinds that callers must tell apart: load returns false and leaves the document
 * empty, or an Error carries a number and a description. The last tests use libxml2 and libxslt
 * directly as the measure and demand the same bytes from save and transformNode.
 */
#include "document/xml_document.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora::xml;
using namespace velmora::test;
using velmora::Error;

namespace {

TEST(XmlDocument, TextIsStoredAndReadBackExactlyAsPut) {
    // The texts hold what a careless writer would lose. A parser turns a raw CR LF into LF, so
    // that text survives only if the CR is saved as a character reference; \"&amp;\" must come
    // back as five characters, not as one ampersand.
    for (std::string s : {"a & b", "<tag>", "\"quoted\" 'single'", "&amp;", "&#65;", "  spaced  ",
                          "tab\tand\r\nbreaks", "caf\xC3\xA9", "]]>", ""}) {
        ScratchDir dir;
        Document d;
        ASSERT_TRUE(d.loadXML("<R><Leaf>old</Leaf></R>"));
        Node leaf = d.documentElement().firstChild();
        leaf.text(s);
        // Read before saving too, which separates a fault in setting the text from one in saving
        // or loading it.
        EXPECT_EQ(leaf.text(), s);
        d.save(dir.file("t.xml"));
        Document back;
        // Keeps the loader's dropping of blanks out of the comparison.
        back.setPreserveWhiteSpace(true);
        ASSERT_TRUE(back.load(dir.file("t.xml")));
        EXPECT_EQ(back.documentElement().firstChild().text(), s);
    }
}

TEST(XmlDocument, TextRefusesWhatXmlCannotCarry) {
    Document d;
    ASSERT_TRUE(d.loadXML("<N/>"));
    Node n = d.documentElement();
    n.text("kept");
    // The length 4 keeps the NUL inside the string, which would otherwise end at it. The others
    // are a control character, U+FFFF, which XML 1.0 does not allow, and the first byte of a
    // two-byte UTF-8 sequence with nothing behind it.
    for (std::string bad : {std::string("nul\0", 4), std::string("\x01"),
                            std::string("\xEF\xBF\xBF"), std::string("\xC3")}) {
        try {
            n.text(bad);
            FAIL() << "accepted " << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), velmora::kErrBadText);
        }
    }
    // A refused text must not have replaced the old one, not even in part.
    EXPECT_EQ(n.text(), "kept");
}

// Each of these texts would be saved, but the document would not load again.
TEST(XmlDocument, TextThatWouldMakeTheSavedDocumentUnreadableIsRefused) {
    struct Case {
        const char* what;
        std::string document, text;
    };
    // XML forbids \"--\" inside a comment, and a final hyphen would join the closing mark into
    // \"--->\". In an instruction \"?>\" would end it early. The last text is one byte over the
    // 10,000,000 that the next test still accepts.
    const std::vector<Case> cases = {
        {"a comment holding --", "<R><!--c--></R>", "a--b"},
        {"a comment ending in -", "<R><!--c--></R>", "a-"},
        {"an instruction holding ?>", "<R><?pi c?></R>", "a?>b"},
        {"an element's text longer than the parser loads", "<R>c</R>",
         std::string(10'000'001, 'v')},
    };
    for (const Case& c : cases) {
        Document d;
        ASSERT_TRUE(d.loadXML(c.document));
        Node n = d.documentElement().firstChild();
        try {
            n.text(c.text);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), velmora::kErrBadText) << c.what;
        }
        // For the instruction the text is its data alone, so \"c\" comes back without the target
        // pi.
        EXPECT_EQ(n.text(), "c") << c.what;
    }
}

// Up to where the limits lie, the texts are kept and load again.
TEST(XmlDocument, TheLongestTextAndHarmlessMarksLoadAgain) {
    ScratchDir dir;
    Document d;
    ASSERT_TRUE(d.loadXML("<R><!--c--><?pi c?><V/></R>"));
    Node root = d.documentElement();
    // A single hyphen between blanks and a question mark parted from its > look like the refused
    // marks but end nothing, so the check must not refuse them.
    root.childNodes().item(0).text("a - b");
    root.childNodes().item(1).text("a ? > b");
    // Exactly at the limit: 10,000,000 bytes pass, while one more is refused above.
    root.lastChild().text(std::string(10'000'000, 'v'));
    d.save(dir.file("long.xml"));
    Document back;
    ASSERT_TRUE(back.load(dir.file("long.xml")));
    EXPECT_EQ(back.documentElement().firstChild().text(), "a - b");
    EXPECT_EQ(back.documentElement().lastChild().text().size(), 10'000'000u);
}

TEST(XmlDocument, SavesUtf8WithADeclarationAndNoIndentation) {
    ScratchDir dir;
    Document d;
    // The source names another encoding and is indented. Neither may reach the saved file: load
    // drops the blanks between elements, and save writes its own declaration.
    ASSERT_TRUE(
        d.loadXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<INISchema>\n"
                  "  <A>0</A>\n  <B>x</B>\n</INISchema>"));
    d.documentElement().firstChild().text("1");
    // Empty text must leave the element without content, so that it is saved as <B/> and not as a
    // start and an end tag.
    d.documentElement().lastChild().text("");
    d.save(dir.file("s.xml"));
    EXPECT_EQ(readBytes(dir.file("s.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><A>1</A><B/></INISchema>\n");
}

TEST(XmlDocument, ChildNodesAndSelectionAreInDocumentOrder) {
    Document d;
    ASSERT_TRUE(d.loadXML("<R><L><S>1</S><C/><S>2</S></L><L><S>3</S></L></R>"));
    // The path starts at the document itself, so it names the root element first. It gathers S
    // from both L elements: 1 and 2 from the first, then 3 from the second.
    NodeList sel = d.selectNodes("R/L/S");
    ASSERT_EQ(sel.length(), 3);
    EXPECT_EQ(sel.item(0).text(), "1");
    EXPECT_EQ(sel.item(2).text(), "3");
    // An index one past the end gives a null Node and does not throw.
    EXPECT_TRUE(sel.item(3).isNull());
    Node l = d.documentElement().firstChild();
    EXPECT_EQ(l.childNodes().length(), 3);
    EXPECT_EQ(l.childNodes().item(1).nodeName(), "C");
    EXPECT_EQ(l.firstChild().text(), "1");
    EXPECT_EQ(l.lastChild().text(), "2");
    EXPECT_EQ(d.selectNodes("Other/L").length(), 0);
}

TEST(XmlDocument, LoadDropsBlanksBetweenElementsButKeepsABlankLeaf) {
    Document d;
    ASSERT_TRUE(d.loadXML("<R>\n  <N>   </N>\n  <V/>\n</R>"));
    Node r = d.documentElement();
    // Three runs of blanks surround N and V and are dropped, which leaves two children. The blanks
    // inside N are its only content and count as its value.
    EXPECT_EQ(r.childNodes().length(), 2);
    EXPECT_EQ(r.firstChild().text(), "   ");
    Document kept;
    kept.setPreserveWhiteSpace(true);
    ASSERT_TRUE(kept.loadXML("<R>\n  <N>   </N>\n</R>"));
    // With blanks kept, the children are the blank before N, N itself and the blank after it.
    EXPECT_EQ(kept.documentElement().childNodes().length(), 3);
}

TEST(XmlDocument, WhatCannotBeLoadedLeavesTheDocumentEmpty) {
    ScratchDir dir;
    writeBytes(dir.file("bad.xml"), "<R><unclosed></R>");
    // Entity b stands for four times a, sixteen letters in all. The load must fail even at this
    // small size, so the test does not depend on a limit for large expansions.
    writeBytes(dir.file("bomb.xml"),
               "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>");
    // The entity names a local file, whose contents must not find their way into the document.
    writeBytes(dir.file("xxe.xml"),
               "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>");
    // A missing file and a missing folder are ordinary outcomes here: load returns false for them
    // and does not throw.
    for (const std::string& path :
         {dir.file("missing.xml"), dir.file("gone/doc.xml"), dir.file("bad.xml"),
          dir.file("bomb.xml"), dir.file("xxe.xml")}) {
        Document d;
        // The document holds something first, so the checks below prove that a failed load clears
        // the old tree and does not leave it in place.
        ASSERT_TRUE(d.loadXML("<Old/>"));
        EXPECT_FALSE(d.load(path)) << path;
        EXPECT_TRUE(d.documentElement().isNull()) << path;
        EXPECT_EQ(d.selectNodes("Old").length(), 0);
    }
}

// What is there but cannot be read says so, with the path and the reason; a FIFO that nobody
// writes does not keep the load waiting.
TEST(XmlDocument, WhatCannotBeReadIsAnError) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("folder.xml"));
    ::mkfifo(dir.file("fifo.xml").c_str(), 0600);
    writeBytes(dir.file("locked.xml"), "<R/>");
    ::chmod(dir.file("locked.xml").c_str(), 0200);
    struct Case {
        std::string path;
        int number;
        const char* says;
    };
    // Each path exists, which sets these cases apart from a missing file. The number is the one a
    // caller can branch on, while the phrase is only looked for inside the longer description.
    std::vector<Case> cases = {
        {dir.file("folder.xml"), EISDIR, "Is a directory"},
        {dir.file("fifo.xml"), EINVAL, "it is a FIFO"},
        {"/dev/null", EINVAL, "it is a device"},
    };
    if (::geteuid() != 0)  // root reads it all the same
        cases.push_back({dir.file("locked.xml"), EACCES, "Permission denied"});
    for (const Case& c : cases) {
        Document d;
        try {
            d.load(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const velmora::Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.path;
            EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
        }
    }
}

TEST(XmlDocument, LoadXmlIgnoresTheDeclaredEncodingOfDecodedText) {
    Document d;
    // The string is already UTF-8, as the two bytes of the accented letter show. A parser that
    // obeyed the label would take the bytes in pairs and fail.
    ASSERT_TRUE(d.loadXML("<?xml version=\"1.0\" encoding=\"utf-16\"?><R>caf\xC3\xA9</R>"));
    EXPECT_EQ(d.documentElement().text(), "caf\xC3\xA9");
}

TEST(XmlDocument, FailuresCarryANumberAndADescription) {
    Document d;
    // A default Node refers to nothing, so both reading and setting its text must throw.
    EXPECT_THROW(Node().text(), Error);
    EXPECT_THROW(Node().text("x"), Error);
    try {
        d.save("/nonexistent/dir/x.xml");
        FAIL();
    } catch (const Error& e) {
        // The number is the system's errno for the missing folder, and the path in the description
        // tells which save failed.
        EXPECT_EQ(e.number(), ENOENT);
        EXPECT_NE(e.description().find("/nonexistent/dir/x.xml"), std::string::npos);
    }
}

TEST(XmlDocument, TransformRunsAStylesheetWithoutRightsOnFiles) {
    ScratchDir dir;
    Document src;
    ASSERT_TRUE(src.loadXML("<R><A>x</A></R>"));
    Document identity;
    ASSERT_TRUE(identity.loadXML(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='xml' omit-xml-declaration='yes'/>"
        "<xsl:template match='/'><xsl:copy-of select='.'/></xsl:template></xsl:stylesheet>"));
    // The stylesheet leaves out the declaration, yet the result still ends in a line feed, which
    // callers comparing the text must expect.
    EXPECT_EQ(src.transformNode(identity), "<R><A>x</A></R>\n");

    std::string target = dir.file("written.txt");
    Document writer;
    // Two elements that write files are tried in one stylesheet, the EXSLT one and libxslt's own
    // xsl:document, both aimed at the same target.
    ASSERT_TRUE(writer.loadXML(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'"
        " xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
        "<xsl:template match='/'><exsl:document href='" +
        target +
        "'><x/></exsl:document>"
        "<xsl:document href='" +
        target +
        "'><x/></xsl:document>"
        "<r/></xsl:template></xsl:stylesheet>"));
    EXPECT_THROW(src.transformNode(writer), Error);
    // The exception alone would not prove enough, since a file could have been created before the
    // transform gave up.
    EXPECT_FALSE(std::filesystem::exists(target));

    Document reader;
    ASSERT_TRUE(reader.loadXML(
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='/'><r><xsl:copy-of select=\"document('/etc/hostname')\"/></r>"
        "</xsl:template></xsl:stylesheet>"));
    // Reading through document() must end the transform as an error too, not just yield an empty r
    // element.
    EXPECT_THROW(src.transformNode(reader), Error);

    // A Document that never loaded anything has no stylesheet to run.
    Document empty;
    EXPECT_THROW(src.transformNode(empty), Error);
}

}  // namespace

namespace {

std::string libxmlBytes(const Document& d) {
    xmlChar* mem = nullptr;
    int size = 0;
    // libxml2 allocates the buffer and sets its size. The bytes are copied into the string first,
    // then the buffer goes back through xmlFree, which matches the allocator it came from.
    xmlDocDumpMemoryEnc(d.raw(), &mem, &size, "UTF-8");
    std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    return out;
}

TEST(XmlDocument, SaveWritesWhatTheXmlLibraryWrites) {
    // Plain trees take a fast way out; the rest goes through libxml2 itself.
    const std::vector<std::string> documents = {
        "<R/>", "<R><A>1</A><B/><C></C></R>",
        "<R>a &amp; &lt;b&gt; \"q\" 'a' &#13; caf\xC3\xA9</R>", "<R>\n  <A> x </A>\n</R>",
        "<R a=\"1\"><A/></R>", "<R xmlns=\"urn:x\"><A/></R>", "<!-- c --><R/>",
        "<R><!-- c --><?pi x?><![CDATA[<x>]]></R>",
        "<?xml version=\"1.0\" standalone=\"yes\"?><R/>",
        "<?xml version=\"1.0\" standalone=\"no\"?><R/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><A>declared</A></R>", "<!DOCTYPE R><R/>",
        "<R><A>" + std::string(1 << 20, 'a') + "&amp;</A><B>" + std::string(1 << 20, 'b') +
            "</B></R>",
        // Partly written before the comment shows that libxml2 must write it after all.
        "<R><A>" + std::string(3 << 20, 'c') + "</A><!-- late --></R>"};
    for (const std::string& xml : documents) {
        // Cut to 80 characters because some of the documents are megabytes long.
        SCOPED_TRACE(xml.substr(0, 80));
        ScratchDir dir;
        Document d;
        // The blanks of the indented document must survive loading, or their output would not be
        // tested.
        d.setPreserveWhiteSpace(true);
        ASSERT_TRUE(d.loadXML(xml));
        d.save(dir.file("o.xml"));
        EXPECT_EQ(readBytes(dir.file("o.xml")), libxmlBytes(d));
    }
}

}  // namespace

namespace {

// What libxslt itself writes for the source and stylesheet texts.
std::string libxsltOutput(const std::string& source, const std::string& stylesheet) {
    // Option 0 leaves blank text nodes in the tree, which is why the test below sets
    // setPreserveWhiteSpace(true) on its own documents. Otherwise the two sides would transform
    // different trees.
    xmlDoc* src =
        xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr, 0);
    xmlDoc* xsl =
        xmlReadMemory(stylesheet.data(), static_cast<int>(stylesheet.size()), nullptr, nullptr, 0);
    // The stylesheet takes over xsl, and xsltFreeStylesheet frees both. Freeing xsl separately
    // would free it twice; src and result remain to be freed here.
    xsltStylesheet* style = xsltParseStylesheetDoc(xsl);
    xmlDoc* result = xsltApplyStylesheet(style, src, nullptr);
    xmlChar* out = nullptr;
    int len = 0;
    // Saving goes through the stylesheet because its xsl:output settings decide on indentation,
    // declaration and method.
    xsltSaveResultToString(&out, &len, result, style);
    std::string text(reinterpret_cast<const char*>(out), static_cast<size_t>(len));
    xmlFree(out);
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    xmlFreeDoc(src);
    return text;
}

// The template copies all top-level nodes unchanged, so differences between two results come from
// the xsl:output element passed in.
std::string stylesheetWith(const std::string& output) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" +
           output +
           "<xsl:template match='/'><xsl:copy-of select='node()'/></xsl:template></xsl:stylesheet>";
}

TEST(XmlDocument, TransformOutputIsLaidOutAsLibxsltLaysItOut) {
    // Indentation must leave mixed content alone, as in M, where added blanks would alter the
    // text. The fourth source nests 33 elements to compare the layout at depth as well.
    const std::vector<std::string> sources = {
        "<R/>",
        "<R><A>1</A><B/><C><D><E>deep</E></D></C></R>",
        "<R><N>   </N><V>a &amp; &lt;b&gt; &#13;</V><M>mixed<I>inner<J/></I>tail</M></R>",
        "<R><A><B><C><D><E><F><G><H><I><J><K><L><M><N><O><P><Q><S><T>"
        "<U><V><W><X><Y><Z><A1><A2><A3><A4><A5><A6><A7/></A6></A5></A4></A3></A2></A1></Z></Y></"
        "X></W></V>"
        "</U></T></S></Q></P></O></N></M></L></K></J></I></H></G></F></E></D></C></B></A></R>",
        "<R a='1'><A/></R>",
        "<R><!-- c --><A/></R>",
    };
    const std::vector<std::string> outputs = {
        readBytes(programDir() + "/pretty.xsl"),
        stylesheetWith("<xsl:output indent='yes' encoding='utf-8' omit-xml-declaration='yes'/>"),
        stylesheetWith("<xsl:output indent='yes' encoding='UTF-8' version='1.0'/>"),
        stylesheetWith("<xsl:output indent='no' encoding='UTF-8'/>"),
        stylesheetWith("<xsl:output method='text'/>"),
    };
    // Each of the five outputs meets each of the six sources, thirty comparisons, because the
    // layout depends on both.
    for (const std::string& output : outputs) {
        for (const std::string& source : sources) {
            SCOPED_TRACE(source + "\n" + output);
            Document src, xsl;
            src.setPreserveWhiteSpace(true);
            xsl.setPreserveWhiteSpace(true);
            ASSERT_TRUE(src.loadXML(source));
            ASSERT_TRUE(xsl.loadXML(output));
            EXPECT_EQ(src.transformNode(xsl), libxsltOutput(source, output));
        }
    }
}

}  // namespace

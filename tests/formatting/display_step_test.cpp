/*
 * Checks the steps that turn an XML file into the text a view displays. viewTextOfFile decodes the
 * bytes and ends lines with CR LF, relabelDeclaration changes a leading utf-16 label to utf-8, and
 * showFormattedXml applies pretty.xsl or, without it, relabels only. Expected texts are given as
 * UTF-8 bytes. Two kinds of view, StringXmlView and one that hands out copies, must end up with
 * the same text.
 */
#include "formatting/display_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/error.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"
#include "support/fixtures.h"

using namespace velmora::test;
using velmora::formatting::relabelDeclaration;
using velmora::formatting::StringXmlView;

namespace {

struct LinesCase {
    const char* what;
    std::string bytes, view;
};

TEST(ViewTextOfFile, EveryLineIsFollowedByCrLf) {
    // A final line end closes its line and does not open another: \"<a/>\\n\\n\" is the line <a/>
    // and one empty line, so two CR LF come out. A last line without an end gains one, but an
    // empty file has no lines and stays empty.
    const std::vector<LinesCase> cases = {
        {"LF line ends", "<a/>\n<b/>\n", "<a/>\r\n<b/>\r\n"},
        {"lone CR", "<a/>\r<b/>", "<a/>\r\n<b/>\r\n"},
        {"CR LF, last line without a line end", "<a/>\r\n<b/>", "<a/>\r\n<b/>\r\n"},
        {"empty lines kept", "<a/>\n\n", "<a/>\r\n\r\n"},
        {"empty file", "", ""},
        {"UTF-8 BOM dropped", "\xEF\xBB\xBF<a/>", "<a/>\r\n"},
    };
    for (const LinesCase& c : cases) {
        ScratchDir dir;
        writeBytes(dir.file("f.xml"), c.bytes);
        EXPECT_EQ(velmora::formatting::viewTextOfFile(dir.file("f.xml")), c.view) << c.what;
    }
    ScratchDir dir;
    // A missing file is an error here, not an empty text like that of the empty file above.
    EXPECT_THROW(velmora::formatting::viewTextOfFile(dir.file("missing.xml")), velmora::Error);
}

struct EncodingCase {
    const char* what;
    std::string bytes;
    std::string view;  // without the line ends, which become CR LF
};

// A document's bytes read by the encoding it names, as the parser reads them; a document in
// UTF-8, or one the program wrote, byte for byte as before.
TEST(ViewTextOfFile, DecodesTheEncodingTheDocumentNames) {
    // The expected text still names KOI8-R although its letters are now UTF-8: reading decodes the
    // bytes but leaves the label as it stands. The same holds for Shift_JIS below.
    const std::string koi8r =
        "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<INISchema><SectionList><Count>1</Count>"
        "<Section><Name>\xD0\x9E\xD0\xBA\xD0\xBD\xD0\xBE</Name><KeyList><Count>1</Count><Key>"
        "<Name>\xD0\x97\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA</Name>"
        "<Value>\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xBD\xD1\x8B\xD0\xB9 "
        "\xD0\xB2\xD0\xB8\xD0\xB4</Value></Key></KeyList></Section></SectionList></INISchema>";
    const std::string shiftJis =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<INISchema><SectionList><Count>1</Count>"
        "<Section><Name>\xE3\x82\xA6\xE3\x82\xA3\xE3\x83\xB3\xE3\x83\x89\xE3\x82\xA6</Name>"
        "<KeyList><Count>1</Count><Key><Name>\xE9\xA1\x8C\xE5\x90\x8D</Name><Value>"
        "\xE4\xB8\xBB\xE3\x81\xAA\xE8\xA1\xA8\xE7\xA4\xBA</Value></Key></KeyList></Section>"
        "</SectionList></INISchema>";
    const std::string example = readBytes(fixture("xml/example.xml"));
    const std::string utf16Label = readBytes(fixture("xml/utf16-value.xml"));
    // Byte F7 is U+0412 in KOI8-R, hence D0 92. When the name is unknown or the bytes do not fit
    // it, each odd byte becomes the character of the same number: E9 gives C3 A9, and a lone 81
    // gives C2 81. Valid UTF-8 under a utf-16 label is kept as it is.
    const std::vector<EncodingCase> cases = {
        {"KOI8-R", readBytes(fixture("xml/koi8-r.xml")), koi8r},
        {"Shift_JIS", readBytes(fixture("xml/shift-jis.xml")), shiftJis},
        {"UTF-8", example, example},
        {"utf-16 named over UTF-8 bytes, as written before", utf16Label, utf16Label},
        {"named in single quotes", "<?xml version='1.0' encoding='koi8-r'?><V>\xF7</V>",
         "<?xml version='1.0' encoding='koi8-r'?><V>\xD0\x92</V>"},
        {"an encoding no one knows: read as any text",
         "<?xml version=\"1.0\" encoding=\"x-none\"?><V>\xE9</V>",
         "<?xml version=\"1.0\" encoding=\"x-none\"?><V>\xC3\xA9</V>"},
        {"a byte the named encoding lacks: read as any text",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><V>\x81</V>",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><V>\xC2\x81</V>"},
        {"a name in the text is no declaration", "<V>encoding=\"KOI8-R\" \xC3\xA9</V>",
         "<V>encoding=\"KOI8-R\" \xC3\xA9</V>"},
    };
    for (const EncodingCase& c : cases) {
        ScratchDir dir;
        writeBytes(dir.file("f.xml"), c.bytes);
        // The cases are written with LF or no line end at all, so the expected text is brought to
        // CR LF here.
        EXPECT_EQ(velmora::formatting::viewTextOfFile(dir.file("f.xml")),
                  velmora::platform::withLineEnds(c.view, "\r\n"))
            << c.what;
    }
}

struct RelabelCase {
    const char* what;
    std::string text, result;
};

TEST(RelabelDeclaration, ChangesOnlyTheLeadingDeclaration) {
    // The declaration must begin at the first character and runs to the first \"?>\". So a leading
    // blank, another instruction or a missing end leaves the text alone, and \"utf-16?>\" inside V
    // is not taken for the label. The replacement is lower case whatever the case of the old name.
    const std::vector<RelabelCase> cases = {
        {"lower case", "<?xml version=\"1.0\" encoding=\"utf-16\"?><R/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><R/>"},
        {"capitals", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<R/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<R/>"},
        {"values behind it kept", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><V>utf-16 UTF-16</V>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><V>utf-16 UTF-16</V>"},
        {"no declaration", "<V>utf-16</V>", "<V>utf-16</V>"},
        {"declaration not at the start", " <?xml version=\"1.0\" encoding=\"utf-16\"?><R/>",
         " <?xml version=\"1.0\" encoding=\"utf-16\"?><R/>"},
        {"another processing instruction", "<?xml-stylesheet href=\"utf-16.xsl\"?><R/>",
         "<?xml-stylesheet href=\"utf-16.xsl\"?><R/>"},
        {"unclosed declaration", "<?xml version=\"1.0\" encoding=\"utf-16\"",
         "<?xml version=\"1.0\" encoding=\"utf-16\""},
        {"only the declaration's end counts", "<?xml version=\"1.0\"?><V>utf-16?></V>",
         "<?xml version=\"1.0\"?><V>utf-16?></V>"},
        {"text beyond ASCII behind it",
         "<?xml version=\"1.0\" encoding=\"utf-16\"?><V>caf\xC3\xA9</V>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><V>caf\xC3\xA9</V>"},
        {"empty", "", ""},
    };
    for (const RelabelCase& c : cases) EXPECT_EQ(relabelDeclaration(c.text), c.result) << c.what;
}

// A view that lends only copies, as a view backed by a widget does.
class CopyingView : public velmora::formatting::XmlView {
  public:
    explicit CopyingView(std::string text) : text_(std::move(text)) {}
    // Returns by value, so changing the returned string has no effect on the view; a new text gets
    // in only through setText.
    std::string text() const override { return text_; }
    void setText(std::string text) override {
        text_ = std::move(text);
        ++sets;
    }
    // Counts the writes, which lets a test see that an unchanged text was not set again.
    int sets = 0;

  private:
    std::string text_;
};

TEST(ShowFormattedXml, RelabelsAsRelabelDeclarationDoes) {
    // These texts probe the edges of the search for the label. In the fourth the name ends at
    // \"utf-1\" and the 6 comes only after the declaration, so the two must not be joined. Others
    // put letters beyond ASCII or broken UTF-8 next to the name, or leave the declaration open.
    const std::vector<std::string> texts = {
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<R/>\r\n",
        "<?xml version=\"1.0\" encoding=\"Utf-16LE\"?><R/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><V>utf-16</V>",
        "<?xml version=\"1.0\" encoding=\"utf-1\"?><V>6</V>",
        "<?xml version=\"1.0\" encoding=\"utf-16\" caf\xC3\xA9=\"\"?><R/>",
        "<?xml version=\"1.0\" encoding=\"\xC3\xA9utf-16\"?><R/>",
        "<?xml version=\"1.0\" encoding=\"\xC3\xA9\"?><R/>",
        "<?xml version=\"1.0\" encoding=\"\xFF\xC3\"?><R/>",  // not UTF-8: read as it comes
        "<?xml\tencoding=\"UTF-16\" utf-16 ?>",
        "<?xml encoding=\"UTF-16\"",
        "<V>utf-16</V>",
        "",
    };
    // An empty folder holds no pretty.xsl, so showFormattedXml can only relabel, and its result
    // can be compared with relabelDeclaration directly.
    ScratchDir noStylesheet;
    for (const std::string& text : texts) {
        std::string relabelled = relabelDeclaration(text);
        StringXmlView view(text);
        velmora::formatting::showFormattedXml(view, noStylesheet.path().string());
        EXPECT_EQ(view.text(), relabelled) << text;
        CopyingView copying(text);
        velmora::formatting::showFormattedXml(copying, noStylesheet.path().string());
        EXPECT_EQ(copying.text(), relabelled) << text;
        // A text that needs no change must not be written back at all; otherwise exactly one write
        // is expected.
        EXPECT_EQ(copying.sets, relabelled == text ? 0 : 1) << text;
    }
}

TEST(ShowFormattedXml, AViewLendingCopiesShowsTheSame) {
    for (const char* name : {"xml/example.xml", "xml/utf16-value.xml", "xml/blank-names.xml"}) {
        StringXmlView view(velmora::formatting::viewTextOfFile(fixture(name)));
        velmora::formatting::showFormattedXml(view, programDir());
        CopyingView copying(velmora::formatting::viewTextOfFile(fixture(name)));
        velmora::formatting::showFormattedXml(copying, programDir());
        EXPECT_EQ(copying.text(), view.text()) << name;
        // Guards against an empty success: if formatting did nothing, both views would still agree
        // with each other.
        EXPECT_NE(view.text(), velmora::formatting::viewTextOfFile(fixture(name))) << name;
    }
}

TEST(ShowFormattedXml, AValueNamingUtf16IsShownUnchanged) {
    StringXmlView view(velmora::formatting::viewTextOfFile(fixture("xml/utf16-value.xml")));
    velmora::formatting::showFormattedXml(view, programDir());
    // The value sits on its own line, indented by ten blanks and ended by a bare LF, and keeps its
    // utf-16. The formatted text therefore does not have the CR LF of the file text.
    EXPECT_NE(view.text().find("\n          <Value>utf-16</Value>\n"), std::string::npos)
        << view.text();
}

TEST(ShowFormattedXml, WithoutPrettyXslTheFileLinesAreRelabelledOnly) {
    ScratchDir noStylesheet;
    // The name stands both in the declaration and in V. Only the first may change, and the CR LF
    // line ends must come through as they were.
    std::string lines = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<R><V>utf-16</V></R>\r\n";
    StringXmlView view(lines);
    velmora::formatting::showFormattedXml(view, noStylesheet.path().string());
    EXPECT_EQ(view.text(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<R><V>utf-16</V></R>\r\n");
}

}  // namespace

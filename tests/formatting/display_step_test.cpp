#include "formatting/display_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora::test;
using modMain::relabelDeclaration;
using modMain::StringXmlView;

namespace {

struct LinesCase {
    const char* what;
    std::string bytes, view;
};

TEST(ViewTextOfFile, EveryLineIsFollowedByCrLf) {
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
        EXPECT_EQ(modMain::viewTextOfFile(dir.file("f.xml")), c.view) << c.what;
    }
    ScratchDir dir;
    EXPECT_THROW(modMain::viewTextOfFile(dir.file("missing.xml")), velmora::Error);
}

struct RelabelCase {
    const char* what;
    std::string text, result;
};

TEST(RelabelDeclaration, ChangesOnlyTheLeadingDeclaration) {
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
class CopyingView : public modMain::XmlView {
  public:
    explicit CopyingView(std::string text) : text_(std::move(text)) {}
    std::string text() const override { return text_; }
    void setText(std::string text) override {
        text_ = std::move(text);
        ++sets;
    }
    int sets = 0;

  private:
    std::string text_;
};

TEST(ShowFormattedXml, RelabelsAsRelabelDeclarationDoes) {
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
    ScratchDir noStylesheet;
    for (const std::string& text : texts) {
        std::string relabelled = relabelDeclaration(text);
        StringXmlView view(text);
        modMain::Show_Formatted_XML(view, noStylesheet.path().string());
        EXPECT_EQ(view.text(), relabelled) << text;
        CopyingView copying(text);
        modMain::Show_Formatted_XML(copying, noStylesheet.path().string());
        EXPECT_EQ(copying.text(), relabelled) << text;
        EXPECT_EQ(copying.sets, relabelled == text ? 0 : 1) << text;
    }
}

TEST(ShowFormattedXml, AViewLendingCopiesShowsTheSame) {
    for (const char* name : {"xml/example.xml", "xml/utf16-value.xml", "xml/blank-names.xml"}) {
        StringXmlView view(modMain::viewTextOfFile(fixture(name)));
        modMain::Show_Formatted_XML(view, programDir());
        CopyingView copying(modMain::viewTextOfFile(fixture(name)));
        modMain::Show_Formatted_XML(copying, programDir());
        EXPECT_EQ(copying.text(), view.text()) << name;
        EXPECT_NE(view.text(), modMain::viewTextOfFile(fixture(name))) << name;
    }
}

TEST(ShowFormattedXml, AValueNamingUtf16IsShownUnchanged) {
    StringXmlView view(modMain::viewTextOfFile(fixture("xml/utf16-value.xml")));
    modMain::Show_Formatted_XML(view, programDir());
    EXPECT_NE(view.text().find("\n          <Value>utf-16</Value>\n"), std::string::npos)
        << view.text();
}

TEST(ShowFormattedXml, WithoutPrettyXslTheFileLinesAreRelabelledOnly) {
    ScratchDir noStylesheet;
    std::string lines = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<R><V>utf-16</V></R>\r\n";
    StringXmlView view(lines);
    modMain::Show_Formatted_XML(view, noStylesheet.path().string());
    EXPECT_EQ(view.text(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<R><V>utf-16</V></R>\r\n");
}

}  // namespace

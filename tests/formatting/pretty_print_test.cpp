#include "formatting/pretty_print.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "formatting/display_step.h"
#include "support/fixtures.h"

using namespace velmora::test;
using velmora::formatting::Pretty_Print_XML;
using velmora::formatting::StringXmlView;
namespace fs = std::filesystem;

namespace {

const std::string kDocument = "<?xml version=\"1.0\"?>\r\n<R><A>x</A></R>\r\n";

// The view's text after formatting a copy of it with the stylesheet of programDir; formatting
// the view's own text, lent, gives the same.
std::string formatted(const std::string& text, const std::string& programDir) {
    StringXmlView view(text);
    Pretty_Print_XML(text, view, programDir);
    StringXmlView lent(text);
    velmora::formatting::prettyPrintView(lent, programDir);
    EXPECT_EQ(lent.text(), view.text());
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
TEST(PrettyPrintXml, ShowsOnlyAnOutputLongerThanFiftyUtf16CodeUnits) {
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

// A port on this machine that no one serves, to tell whether anything tried to connect.
class Listener {
  public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* a = reinterpret_cast<sockaddr*>(&address);
        if (fd_ < 0 || ::bind(fd_, a, length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, a, &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool connected() const {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            ::close(c);
        return c >= 0;
    }

  private:
    int fd_;
    int port_ = 0;
};

// What a hostile text may reach: a local file holding a mark and a port no one serves.
struct Bait {
    ScratchDir dir;
    Listener listener;
    const std::string mark = "velmora-secret-mark";

    Bait() { writeBytes(dir.file("secret.txt"), "<s>" + mark + "</s>"); }
    // The text with $FILE, $DIR and $URL filled in.
    std::string fill(std::string text) const {
        text = std::regex_replace(text, std::regex("\\$FILE"), dir.file("secret.txt"));
        text = std::regex_replace(text, std::regex("\\$DIR"), dir.path().string());
        return std::regex_replace(text, std::regex("\\$URL"), listener.url("/x"));
    }
    size_t files() const {
        return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(dir.path()), {}));
    }
};

struct HostileCase {
    const char* what;
    std::string text;
};

const std::string kSectionList =
    "<INISchema><SectionList><Count>1</Count><Section><Name>A</Name><KeyList><Count>0</Count>"
    "</KeyList></Section></SectionList></INISchema>";

TEST(PrettyPrintXml, AViewTextIsNeitherExpandedNorFetched) {
    const std::vector<HostileCase> cases = {
        {"billion laughs",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
         "<r a=\"&g;\">&g;</r>"},
        {"an external entity of a local file",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://$FILE\">]><r>&x;" + kSectionList + "</r>"},
        {"an external entity at a network address",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"$URL\">]><r>&x;" + kSectionList + "</r>"},
        {"an external parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"$URL\"> %p;]><r/>"},
        {"a DTD at a network address", "<!DOCTYPE INISchema SYSTEM \"$URL\">" + kSectionList},
        {"a public DTD",
         "<!DOCTYPE INISchema PUBLIC \"-//Velmora//Test//EN\" \"$URL\">" + kSectionList},
    };
    for (const HostileCase& c : cases) {
        Bait bait;
        std::string text = bait.fill(c.text);
        StringXmlView view(text);
        Pretty_Print_XML(text, view, programDir());
        EXPECT_EQ(view.text(), text) << c.what;
        EXPECT_EQ(view.text().find(bait.mark), std::string::npos) << c.what;
        EXPECT_FALSE(bait.listener.connected()) << c.what;
    }
}

// A stylesheet that does the given thing and then writes a text long enough to be shown.
std::string stylesheetDoing(const std::string& top, const std::string& action) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'"
           " xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>" +
           top + "<xsl:output method='text'/><xsl:template match='/'>" + action +
           "<xsl:text>This text is longer than fifty characters and would be shown.</xsl:text>"
           "</xsl:template>"
           "<xsl:template name='loop'><xsl:call-template name='loop'/></xsl:template>"
           "<xsl:template match='*' mode='again'><xsl:apply-templates select='.' mode='again'/>"
           "</xsl:template></xsl:stylesheet>";
}

TEST(PrettyPrintXml, AHostileStylesheetNeitherWritesReadsNorConnects) {
    const std::vector<HostileCase> cases = {
        {"xsl:document writing a file",
         stylesheetDoing("",
                         "<xsl:document href='$DIR/written.txt' method='text'>x</xsl:document>")},
        {"exsl:document writing a file",
         stylesheetDoing("",
                         "<exsl:document href='$DIR/written.txt' method='text'>x</exsl:document>")},
        {"exsl:document making a folder",
         stylesheetDoing("", "<exsl:document href='$DIR/new/written.txt'>x</exsl:document>")},
        {"document() of a local file",
         stylesheetDoing("", "<xsl:value-of select=\"document('file://$FILE')\"/>")},
        {"document() of a network address",
         stylesheetDoing("", "<xsl:value-of select=\"document('$URL')\"/>")},
        {"xsl:import of a network address", stylesheetDoing("<xsl:import href='$URL'/>", "")},
        {"xsl:include of a local file", stylesheetDoing("<xsl:include href='$FILE'/>", "")},
        {"an endless recursion of a named template",
         stylesheetDoing("", "<xsl:call-template name='loop'/>")},
        {"an endless recursion of applied templates",
         stylesheetDoing("", "<xsl:apply-templates select='*' mode='again'/>")},
    };
    for (const HostileCase& c : cases) {
        Bait bait;
        writeBytes(bait.dir.file("pretty.xsl"), bait.fill(c.text));
        size_t files = bait.files();
        StringXmlView view(kDocument);
        Pretty_Print_XML(kDocument, view, bait.dir.path().string());
        EXPECT_EQ(view.text(), kDocument) << c.what;
        EXPECT_EQ(bait.files(), files) << c.what << ": a file was written";
        EXPECT_FALSE(bait.listener.connected()) << c.what;
    }
}

// The view's text of a document file as the program shows it.
std::string shownFile(const std::string& path) {
    StringXmlView view(velmora::formatting::viewTextOfFile(path));
    velmora::formatting::showFormattedXml(view, programDir());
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

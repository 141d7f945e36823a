#include "conversion/modConvert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <filesystem>
#include <vector>

#include "document/xml_document.h"
#include "ini/ini_source.h"
#include "support/fixtures.h"

using namespace velmora::test;
using velmora::xml::Document;
using velmora::xml::Node;

namespace {

// Every child of a non-leaf is an element: no text of any kind between elements.
void expectNoTextBetweenElements(Node n) {
    bool leaf = n.nodeName() == "Count" || n.nodeName() == "Name" || n.nodeName() == "Value";
    if (leaf)
        return;
    for (long i = 0; i < n.childNodes().length(); ++i) {
        Node c = n.childNodes().item(i);
        EXPECT_TRUE(c.isElement()) << "text inside " << n.nodeName();
        expectNoTextBetweenElements(c);
    }
}

// The document as "[name]{key=value}..." per section, with every Count checked on the way.
std::string tree(const std::string& xmlPath) {
    Document raw;
    raw.setPreserveWhiteSpace(true);
    EXPECT_TRUE(raw.load(xmlPath));
    expectNoTextBetweenElements(raw.documentElement());

    Document d;
    EXPECT_TRUE(d.load(xmlPath));
    Node list = d.documentElement().firstChild();
    EXPECT_EQ(d.documentElement().nodeName(), "INISchema");
    EXPECT_EQ(list.nodeName(), "SectionList");
    EXPECT_EQ(list.firstChild().text(), std::to_string(list.childNodes().length() - 1));
    std::string out;
    for (long i = 1; i < list.childNodes().length(); ++i) {
        Node section = list.childNodes().item(i);
        EXPECT_EQ(section.nodeName(), "Section");
        EXPECT_EQ(section.childNodes().length(), 2);
        out += "[" + section.firstChild().text() + "]";
        Node keys = section.lastChild();
        EXPECT_EQ(keys.nodeName(), "KeyList");
        EXPECT_EQ(keys.firstChild().text(), std::to_string(keys.childNodes().length() - 1));
        for (long k = 1; k < keys.childNodes().length(); ++k) {
            Node key = keys.childNodes().item(k);
            EXPECT_EQ(key.firstChild().nodeName(), "Name");
            EXPECT_EQ(key.lastChild().nodeName(), "Value");
            out += "{" + key.firstChild().text() + "=" + key.lastChild().text() + "}";
        }
    }
    return out;
}

struct Case {
    const char* what;
    std::string ini;  // file content, or "@name" for a fixture file
    std::string tree;
};

std::string convertedTree(const Case& c) {
    ScratchDir dir;
    std::string ini =
        c.ini.rfind('@', 0) == 0 ? fixture("ini/" + c.ini.substr(1)) : dir.file("in.ini");
    if (c.ini.rfind('@', 0) != 0)
        writeBytes(ini, c.ini);
    std::optional<velmora::Error> failure =
        modConvert::Convert_INI_To_XML(ini, dir.file("out.xml"));
    EXPECT_FALSE(failure) << failure->description();
    return tree(dir.file("out.xml"));
}

// The tree of the bytes converted, or the reason given for refusing them.
std::string treeOrReason(const std::string& bytes) {
    ScratchDir dir;
    writeBytes(dir.file("in.ini"), bytes);
    if (std::optional<velmora::Error> failure =
            modConvert::Convert_INI_To_XML(dir.file("in.ini"), dir.file("out.xml")))
        return failure->description();
    return tree(dir.file("out.xml"));
}

std::string refusedAt(int line) {
    return "Line " + std::to_string(line) + " holds a character that an XML document cannot carry";
}

// The units after a byte order mark, each as it stands, a lone surrogate too.
template <typename Unit>
std::string withBom(std::basic_string_view<Unit> units, std::endian order) {
    std::string out;
    auto put = [&](char32_t u) {
        for (size_t i = 0; i < sizeof(Unit); ++i)
            out += char(u >> 8 * (order == std::endian::big ? sizeof(Unit) - 1 - i : i));
    };
    put(0xFEFF);
    for (Unit u : units) put(u);
    return out;
}
std::string le16(std::u16string_view u) {
    return withBom(u, std::endian::little);
}
std::string be16(std::u16string_view u) {
    return withBom(u, std::endian::big);
}
std::string le32(std::u32string_view u) {
    return withBom(u, std::endian::little);
}
std::string be32(std::u32string_view u) {
    return withBom(u, std::endian::big);
}

TEST(Convert, BuildsTheSectionListDocument) {
    const std::vector<Case> cases = {
        {"the five-line example", "@window-paths.ini",
         "[Window]{Width=640}{Title=Main view}{Flag=}[Paths]"},
        {"empty file", "@empty.ini", ""},
        {"no header lines", "@no-headers.ini", ""},
        {"spaces around a header are trimmed, inside kept", "  [ A b ]  \nk=v\n", "[ A b ]{k=v}"},
        {"a lone [ is no header", "[\nk=v\n", ""},
        {"[] is a header with an empty name", "[]\nk=v\n", "[]{k=v}"},
        {"a tab before [ or after ] is no header", "\t[A]\n[B]\t\n", ""},
        {"a comment after ] is no header", "[A] ; note\n", ""},
        {"only the first and last character decide", "[a]b]\nk=v\n", "[a]b]{k=v}"},
        {"entry forms", "[E]\n=lead\ntrail=\nbare\na=b=c\n", "[E]{=lead}{trail=}{bare=}{a=b=c}"},
        {"a section without entries", "[A]\n[B]\nk=v\n", "[A][B]{k=v}"},
        {"duplicate sections keep their own entries", "@duplicate-sections.ini",
         "[Dup]{a=1}[Other][Dup]{b=2}{a=3}"},
        {"duplicate keys both kept", "@duplicate-keys.ini", "[A]{x=1}{x=2}"},
        {"XML-special characters", "[<&>]\n\"q\"='&amp;<'\n", "[<&>]{\"q\"='&amp;<'}"},
        {"UTF-8 with BOM", "@utf8-bom.ini", "[S]{k=v}"},
        {"UTF-16 LE with BOM", "@utf16le-bom.ini", "[Caf\xC3\xA9]{name=cr\xC3\xA8me}{n=1}"},
        {"UTF-16 LE without BOM", "@utf16le-no-bom.ini", "[Caf\xC3\xA9]{name=cr\xC3\xA8me}{n=1}"},
        {"UTF-16 BE without BOM", "@utf16be-no-bom.ini",
         "[\u0413\u043E\u0440\u043E\u0434]{name=\u041C\u043E\u0441\u043A\u0432\u0430}"},
        {"UTF-32 LE with BOM", "@utf32le-bom.ini",
         "[Emoji]{face=\xF0\x9F\x98\x80}{name=cr\xC3\xA8me}"},
        {"UTF-32 BE with BOM", "@utf32be-bom.ini",
         "[Emoji]{face=\xF0\x9F\x98\x80}{name=cr\xC3\xA8me}"},
        {"Windows-1252", "@windows-1252.ini", "[Caf\xC3\xA9]{name=cr\xC3\xA8me \xE2\x82\xAC}"},
        {"lone CR line ends", "@cr-only.ini", "[A]{k=1}[B]{j=2}"},
        {"last line without a line end", "@lf-no-final-newline.ini", "[A]{k=1}[B]{j=2}"},
        {"Ctrl-Z at the end", "@ctrl-z-end.ini", "[A]{k=1}"},
        {"control characters in comments do no harm", "@control-char-harmless.ini", "[A]{k=v}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convertedTree(c), c.tree);
    }
}

// A lone surrogate, a code point above U+10FFFF and a cut last unit give no character: where a
// name or value would hold one, the file is refused as for any character XML cannot carry.
TEST(Convert, UnitsThatGiveNoCharacterAreRefusedWhereTheyReachTheDocument) {
    const std::string line1 = refusedAt(1), line2 = refusedAt(2), line3 = refusedAt(3);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {le16(u"[A\xD800]\nk=v\n"), line1},
        {le16(u"[S]\nk\xD800x=v\n"), line2},
        {le16(u"[S]\nk=\xDC00\n"), line2},
        {le16(u"[S]\nk=v\xD800"), line2},
        {le16(u"[S]\nk=\xD800\x1A"), line2},
        {le16(u"[S]\n;\xD800\nk=v\n"), "[S]{k=v}"},
        {le16(u"\xDC00\n[S]\n"), "[S]"},
        {le16(u"[S]\nk=\xD83D\xDE00\n"), "[S]{k=\xF0\x9F\x98\x80}"},
        {be16(u"[\xDFFF]\n"), line1},
        {be16(u"[S]\na=1\nk=\xDBFF\n"), line3},
        {be16(u"[S]\n# \xDBFF\n"), "[S]"},
        {le32(U"[S]\n\xD800=v\n"), line2},
        {le32(U"[\x110000]\n"), line1},
        {le32(U"[S]\n;\x110000\nk=v\n"), "[S]{k=v}"},
        {be32(U"[S]\nk=\xDFFF\n"), line2},
        {be32(U"[S]\nk=\xD83D\xDE00\n"), line2},
        {be32(U"[S]\n#\xDFFF\n"), "[S]"},
        // A cut last unit is no character either.
        {le16(u"[S]\nk=v") + "Z", line2},
        {be16(u"[S]\nk=v\n") + "Z", line3},
        {le16(u"[S]\nk=v\n;c") + "Z", "[S]{k=v}"},
        {le32(U"[S]\nk=v") + "ZZZ", line2},
        {be32(U"[S]\n;c") + "Z", "[S]"},
    };
    for (const auto& [bytes, got] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(treeOrReason(bytes), got);
    }
}

// As in a file of bytes, a last Ctrl-Z is no text, one before it is text.
TEST(Convert, ACtrlZEndingAUtf16OrUtf32FileIsTheEndOfFileMark) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {le16(u"[S]\nk=v\x1A"), "[S]{k=v}"},
        {be16(u"[S]\nk=v\n\x1A"), "[S]{k=v}"},
        {le32(U"[S]\nk=v\x1A"), "[S]{k=v}"},
        {be32(U"[S]\nk=v\n\x1A"), "[S]{k=v}"},
        {le16(u"[S]\nk=v\x1A\x1A"), refusedAt(2)},
    };
    // clang-format on
    for (const auto& [bytes, got] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(treeOrReason(bytes), got);
    }
}

// The file is read in pieces of kBlockSize bytes; a character that a piece's end cuts is whole.
TEST(Convert, ACharacterAcrossTheEndOfAPieceReadKeepsItsBytes) {
    const std::string head = "[S]\nk=";
    for (size_t before : {1, 2, 3}) {
        SCOPED_TRACE(before);
        std::string value(velmora::ini::kBlockSize - head.size() - before, 'v');
        value += "\xF0\x9F\x98\x80x";
        EXPECT_TRUE(treeOrReason(head + value + "\n") == "[S]{k=" + value + "}");
    }
}

TEST(Convert, ASectionOf5000EntriesIsComplete) {
    std::string ini = "[Big]\n";
    std::string expected = "[Big]";
    for (int i = 0; i < 5000; ++i) {
        ini += "key" + std::to_string(i) + "=" + std::string(20, 'v') + "\n";
        expected += "{key" + std::to_string(i) + "=" + std::string(20, 'v') + "}";
    }
    EXPECT_EQ(convertedTree({"5000 entries", ini, ""}), expected);
}

TEST(Convert, WritesTheDocumentBytesWithoutLayout) {
    ScratchDir dir;
    ASSERT_FALSE(
        modConvert::Convert_INI_To_XML(fixture("ini/window-paths.ini"), dir.file("o.xml")));
    EXPECT_EQ(readBytes(dir.file("o.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<INISchema><SectionList><Count>2</Count>"
              "<Section><Name>Window</Name><KeyList><Count>3</Count>"
              "<Key><Name>Width</Name><Value>640</Value></Key>"
              "<Key><Name>Title</Name><Value>Main view</Value></Key>"
              "<Key><Name>Flag</Name><Value/></Key></KeyList></Section>"
              "<Section><Name>Paths</Name><KeyList><Count>0</Count></KeyList></Section>"
              "</SectionList></INISchema>\n");
}

// Works in the folder for the object's lifetime, so that a relative path may begin with a space.
class WorkIn {
  public:
    explicit WorkIn(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(p);
    }
    ~WorkIn() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    WorkIn(const WorkIn&) = delete;
    WorkIn& operator=(const WorkIn&) = delete;

  private:
    std::filesystem::path old_;
};

TEST(Convert, ReadsThePathExactlyAsGiven) {
    ScratchDir dir;
    writeBytes(dir.file("in.ini"), "[Trimmed]\nk=trimmed\n");
    writeBytes(dir.file(" in.ini"), "[Given]\nk=leading\n");
    writeBytes(dir.file("in.ini "), "[Given]\nk=trailing\n");
    writeBytes(dir.file("only.ini"), "[Trimmed]\n");
    WorkIn here(dir.path());
    struct PathCase {
        std::string path;
        std::string tree;  // empty: the file does not exist
    };
    const std::vector<PathCase> cases = {
        {" in.ini", "[Given]{k=leading}"},
        {"in.ini ", "[Given]{k=trailing}"},
        {dir.file("in.ini "), "[Given]{k=trailing}"},
        {" only.ini", ""},
        {"only.ini  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        std::filesystem::remove("out.xml");
        std::optional<velmora::Error> failed = modConvert::Convert_INI_To_XML(c.path, "out.xml");
        std::string reason = failed ? failed->description() : std::string();
        if (c.tree.empty()) {
            EXPECT_TRUE(failed);
            EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
            EXPECT_FALSE(std::filesystem::exists("out.xml"));
        } else {
            EXPECT_FALSE(failed) << reason;
            EXPECT_EQ(tree("out.xml"), c.tree);
        }
    }
}

TEST(Convert, FailuresAreReportedAndLeaveTheTargetAlone) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    struct Failure {
        const char* what;
        std::string ini;
        std::string target;
        std::string reasonHas;
    };
    std::string out = dir.file("out.xml");
    writeBytes(dir.file("long.ini"), "[S]\nk=" + std::string(10'000'001, 'v') + "\n");
    writeBytes(dir.file("overlong.ini"), "[S]\nk=" + std::string(20'000'003, 'v') + "\n");
    // The tree refused a section's uncarriable entry before a long one, and a section's name
    // before its entries.
    writeBytes(dir.file("long-then-bad.ini"),
               "[S]\nk=" + std::string(10'000'001, 'v') + "\nbad=\x01\n[\x02]\n");
    writeBytes(dir.file("bad-after-long.ini"),
               "[S]\nk=" + std::string(10'000'001, 'v') + "\n[\x02]\n");
    // A name both too long and uncarriable is refused for its character, naming the line.
    writeBytes(dir.file("long-bad-name.ini"), "[" + std::string(10'000'001, 'n') + "\x01]\n");
    writeBytes(dir.file("overlong-bad-name.ini"),
               "k=v\n[\x01" + std::string(20'000'003, 'n') + "]\n");
    const std::vector<Failure> cases = {
        {"missing file", dir.file("missing.ini"), out, "No such file"},
        {"empty path", "", out, "No such file"},
        {"a directory", dir.path().string(), out, "Is a directory"},
        {"a control character in an entry", fixture("ini/control-char-entry.ini"), out, "Line 2"},
        {"a control character in a header", fixture("ini/control-char-header.ini"), out, "Line 1"},
        {"an executable", fixture("ini/binary-executable.ini"), out,
         "it is not a text file (it holds NUL bytes, the first on line 1)"},
        {"an image", fixture("ini/binary-image.ini"), out, "it is not a text file"},
        {"a text with a NUL in a comment", fixture("ini/nul-in-comment.ini"), out,
         "the first on line 3"},
        {"a value longer than a document can load again", dir.file("long.ini"), out, "longer than"},
        {"a value too long to be held", dir.file("overlong.ini"), out, "longer than"},
        {"an uncarriable entry after a long one", dir.file("long-then-bad.ini"), out, "Line 3"},
        {"a long entry before an uncarriable name", dir.file("bad-after-long.ini"), out,
         "longer than"},
        {"a name too long holding an uncarriable character", dir.file("long-bad-name.ini"), out,
         "Line 1 holds"},
        {"a name too long to be held holding one", dir.file("overlong-bad-name.ini"), out,
         "Line 2 holds"},
        {"a target that cannot be written", fixture("ini/window-paths.ini"),
         dir.file("no/such/dir.xml"), "No such file"},
        {"a target that is a directory", fixture("ini/window-paths.ini"), dir.file("sub"),
         "Is a directory"},
    };
    writeBytes(out, "previous");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<velmora::Error> failure = modConvert::Convert_INI_To_XML(c.ini, c.target);
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->description().find(c.reasonHas), std::string::npos)
            << failure->description();
        EXPECT_EQ(readBytes(out), "previous");
    }
    if (!runningAsRoot()) {
        std::string unreadable = dir.file("secret.ini");
        writeBytes(unreadable, "[A]\n");
        ::chmod(unreadable.c_str(), 0);
        std::optional<velmora::Error> failure = modConvert::Convert_INI_To_XML(unreadable, out);
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->description().find("Permission denied"), std::string::npos)
            << failure->description();
    }
}

}  // namespace

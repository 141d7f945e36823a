// The streamed document against libxml2's own save of the same tree, byte for byte: the tree
// built as the converter once built it, from the section reader's entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/modConvert.h"
#include "conversion/section_list_writer.h"
#include "ini/line_scan.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"
#include "support/fixtures.h"
#include "support/section_reader.h"

using namespace velmora::test;
using namespace std::string_literals;

namespace {

struct FreeDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct FreeBuffer {
    void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

struct Key {
    std::string name, value;
};
struct Section {
    std::string name;
    std::vector<Key> keys;
};

xmlNode* child(xmlNode* parent, const char* name, const std::string* text = nullptr) {
    xmlNode* n = xmlNewDocNode(parent->doc, nullptr, BAD_CAST name, nullptr);
    xmlAddChild(parent, n);
    if (text && !text->empty())
        xmlAddChild(n, xmlNewDocTextLen(parent->doc, BAD_CAST text->data(),
                                        static_cast<int>(text->size())));
    return n;
}

// libxml2's save of the section-list tree of the sections, as the document service saved it.
std::string libxmlBytes(const std::vector<Section>& sections) {
    std::unique_ptr<xmlDoc, FreeDoc> doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* schema = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "INISchema", nullptr);
    xmlDocSetRootElement(doc.get(), schema);
    xmlNode* list = child(schema, "SectionList");
    std::string count = std::to_string(sections.size());
    child(list, "Count", &count);
    for (const Section& s : sections) {
        xmlNode* section = child(list, "Section");
        child(section, "Name", &s.name);
        xmlNode* keys = child(section, "KeyList");
        std::string n = std::to_string(s.keys.size());
        child(keys, "Count", &n);
        for (const Key& k : s.keys) {
            xmlNode* key = child(keys, "Key");
            child(key, "Name", &k.name);
            child(key, "Value", &k.value);
        }
    }
    std::unique_ptr<xmlBuffer, FreeBuffer> buffer(xmlBufferCreate());
    xmlSaveCtxt* ctx = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_AS_XML);
    EXPECT_GE(xmlSaveDoc(ctx, doc.get()), 0);
    xmlSaveClose(ctx);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
}

// The sections as the converter once read them: headers from the line scan, each one's entries
// from the section reader by its name.
std::vector<Section> readerSections(const std::string& text) {
    velmora::ini::ProfileSectionReader reader{std::string(text)};
    velmora::platform::LineScanner lines(text);
    std::vector<Section> out;
    std::string buffer;
    while (std::optional<velmora::platform::Line> line = lines.next()) {
        std::string_view t = velmora::ini::trimSpaces(line->text);
        if (t.size() < 2 || t.front() != '[' || t.back() != ']')
            continue;
        Section s{std::string(t.substr(1, t.size() - 2)), {}};
        size_t n = reader.GetPrivateProfileSection(s.name, buffer);
        std::string_view entries = std::string_view(buffer).substr(0, n);
        while (!entries.empty()) {
            size_t end = entries.find('\0');
            std::string_view e = entries.substr(0, end);
            if (!e.empty()) {
                size_t eq = e.find('=');
                s.keys.push_back(
                    {std::string(e.substr(0, eq)),
                     eq == std::string_view::npos ? "" : std::string(e.substr(eq + 1))});
            }
            if (end == std::string_view::npos)
                break;
            entries.remove_prefix(end + 1);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::string convertedBytes(const std::string& iniPath, std::string* reason) {
    ScratchDir dir;
    if (std::optional<velmora::Error> failure =
            modConvert::Convert_INI_To_XML(iniPath, dir.file("out.xml"))) {
        *reason = failure->description();
        return {};
    }
    return readBytes(dir.file("out.xml"));
}

void expectIdentical(const std::string& iniPath) {
    // What is no character reaches the tree as one XML cannot carry, as the converter reads it.
    velmora::platform::DecodedText decoded = velmora::platform::decodeText(
        readBytes(iniPath), velmora::platform::NoCharacter::Uncarriable);
    std::vector<Section> sections = readerSections(decoded.text);
    bool carriable = decoded.nulLine == 0;
    for (const Section& s : sections) {
        carriable = carriable && !velmora::platform::hasCharXmlCannotCarry(s.name);
        for (const Key& k : s.keys)
            carriable = carriable && !velmora::platform::hasCharXmlCannotCarry(k.name) &&
                        !velmora::platform::hasCharXmlCannotCarry(k.value);
    }
    std::string reason;
    std::string streamed = convertedBytes(iniPath, &reason);
    if (!carriable) {
        EXPECT_TRUE(streamed.empty()) << "a file the tree refuses was converted";
        EXPECT_FALSE(reason.empty());
        return;
    }
    EXPECT_EQ(reason, "");
    EXPECT_EQ(streamed, libxmlBytes(sections));
}

TEST(ByteIdentity, EveryIniFixtureAsLibxml2SavesIt) {
    size_t seen = 0;
    for (const auto& f : std::filesystem::directory_iterator(fixture("ini"))) {
        SCOPED_TRACE(f.path().filename().string());
        expectIdentical(f.path().string());
        ++seen;
    }
    EXPECT_GT(seen, 20u);
}

TEST(ByteIdentity, TextsThatNeedEscapingOrAreOdd) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"markup characters", "[<&>]\n\"q\"='&amp;<'\na<b=c>d&e\n"},
        {"a CDATA end", "[x]]>]\nk=]]>\n]]>=v\n"},
        {"tabs inside", "[a\tb]\nk\tk = v\tv\n"},
        {"non-ASCII", "[Caf\xC3\xA9]\nname=cr\xC3\xA8me \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
        {"empty names and values", "[]\n=\n=v\nk=\nbare\n"},
        {"no sections", "k=v\n; c\n"},
        {"spaces kept inside", "[ A ]\n k  k = v  v \n"},
        {"quotes and apostrophes", "[\"']\n'k'=\"v\"\n"},
        {"CR LF and lone CR", "[A]\r\nk=1\r[B]\rj=2\r\n"},
        {"duplicates", "[D]\na=1\n[E]\n[D]\nb=2\n[D]\n"},
        {"entries before a header", "x=1\n[A]\ny=2\n"},
        {"header-like entries", "[A]\n\t[B]\n[C]\t\n[D] ; c\n[\n"},
        {"Windows-1252", "[caf\xE9]\nk=\x80\x81\n"},
        {"UTF-16", "\xFF\xFE[\0<\0]\0\n\0k\0=\0&\0\n\0"s},
        {"a long value", "[L]\nk=" + std::string(3'000'000, 'v') + "&\n"},
        {"markup at every place of eight bytes and beyond",
         [] {
             std::string s = "[M]\n";
             for (size_t at = 0; at < 20; ++at)
                 for (char c : {'&', '<', '>'}) {
                     std::string t(20, 'x');
                     t[at] = c;
                     s += t + "=" + t + "\n";
                 }
             return s + "a<<&&>>b=<&>\n";
         }()},
        {"blanks around the = longer than any value",
         "[B]\nk" + std::string(21'000'000, ' ') + "= \t v" + std::string(1000, '\t') + "\n"},
        {"a section too large to hold",
         [] {
             std::string s = "[Big]\n";
             for (int i = 0; i < 40000; ++i)
                 s += "key" + std::to_string(i) + "=<" + std::to_string(i) + ">\n";
             return s + "[After]\nk=v\n";
         }()},
    };
    ScratchDir dir;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        writeBytes(dir.file("in.ini"), bytes);
        expectIdentical(dir.file("in.ini"));
    }
}

// The writer alone, given texts that no INI line holds: CR, and the longest text allowed.
TEST(ByteIdentity, TheWriterEscapesAsLibxml2) {
    std::vector<Section> sections = {
        {"cr\rlf\n", {{"a\r\nb", "\r"}, {"", ""}, {"tab\t", "]]>"}}},
        {"", {}},
        {"long", {{"k", std::string(velmora::ini::kLongestHeld, 'x')}}},
    };
    velmora::conversion::Survey survey;
    survey.sections = sections.size();
    ScratchDir dir;
    {
        int fd = ::open(dir.file("out.xml").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        velmora::conversion::ByteOut out(fd);
        velmora::conversion::SectionListWriter writer(survey, out);
        size_t line = 1;
        for (const Section& s : sections) {
            writer.header({line++, s.name, {}, false, false});
            for (const Key& k : s.keys) writer.entry({line++, k.name, k.value, false, false});
        }
        writer.finish();
        ::close(fd);
    }
    EXPECT_TRUE(readBytes(dir.file("out.xml")) == libxmlBytes(sections));
}

}  // namespace

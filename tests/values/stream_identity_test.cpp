// The streamed Get and Set against the same work on a loaded tree, over every fixture document,
// the documents Velmora writes (converted and laid out) and a table of documents Velmora does
// not write: the same answers, the same failures and, after a set, the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "conversion/modConvert.h"
#include "document/xml_document.h"
#include "formatting/display_step.h"
#include "platform/error.h"
#include "support/fixtures.h"
#include "values/modGetSetXML.h"
#include "values/tree_reference.h"

using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

// The byte U+0001 is not a legal character in an XML 1.0 document, so it cannot be confused with
// text that was read. The test expects Get to hand it back both when nothing is found and when the
// Value found is empty.
const std::string kDefault = "\x01";  // no value can be it

// Passing an empty declaration leaves room for a DOCTYPE, comment or instruction in front, since
// an XML declaration may stand only at the very start of a document. Count stays 1 however many
// sections are passed; the tree search does not read it.
std::string wrap(const std::string& sections,
                 const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    return declaration + "<INISchema><SectionList><Count>1</Count>" + sections +
           "</SectionList></INISchema>\n";
}

// Name and keys go in as raw markup, unescaped, which is what lets a case pass references, CDATA
// or broken tags. KeyList is put last because the tree search takes a Section's last element as
// its list of keys.
std::string section(const std::string& name, const std::string& keys) {
    return "<Section><Name>" + name + "</Name><KeyList><Count>1</Count>" + keys +
           "</KeyList></Section>";
}

// Name comes first and Value last: the search matches on a Key's first element and answers with
// its last.
std::string key(const std::string& name, const std::string& value) {
    return "<Key><Name>" + name + "</Name><Value>" + value + "</Value></Key>";
}

// Two keys, so that one search matches with a sibling still to come and another has to pass over a
// key first.
const std::string kPlain = section("A", key("k", "v") + key("j", "w"));

// The text as UTF-16LE, each of its characters ASCII.
std::string utf16le(const std::string& ascii) {
    std::string out;
    // Low byte first, then a zero: "A" becomes 41 00. The braces build a string of two characters,
    // so the zero byte is kept rather than ending the string. No byte order mark is added; the
    // callers put FF FE in front.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// Documents that no one would write by hand but a parser reads all the same.
std::vector<std::pair<std::string, std::string>> quirks() {
    std::string blanks300(300, ' ');
    std::string longText(9000, 'x');
    std::string deep;
    // The tags are left open, so the closing Value tag that key() appends does not match the
    // innermost element, and the document is malformed as well as deep.
    for (int i = 0; i < 300; ++i) deep += "<d>";
    // Each pair is a label for the failure trace and the document's bytes. "cut short" keeps 120
    // bytes: the declaration takes 39, the tags up to and including KeyList bring it to 111, and
    // the last 9 are "<Count>1<", so the text ends inside a tag before the first Key. In
    // "malformed after the key" the match comes before the error, so a pass that stopped at the
    // match would miss the failure the tree load meets.
    return {
        {"plain", wrap(kPlain)},
        {"no declaration", wrap(kPlain, "")},
        {"declaration without encoding", wrap(kPlain, "<?xml version=\"1.0\"?>")},
        {"standalone", wrap(kPlain, "<?xml version=\"1.0\" standalone=\"yes\"?>")},
        {"version 1.1", wrap(kPlain, "<?xml version=\"1.1\"?>")},
        {"Latin-1", wrap(section("A", key("k", "caf\xE9")),
                         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")},
        {"empty values", wrap(section("A",
                                      "<Key><Name>k</Name><Value></Value></Key>"
                                      "<Key><Name>j</Name><Value/></Key>"))},
        {"references", wrap(section("&#65;", key("k", "a&amp;b&lt;&gt;&#13;&#x41;&quot;")))},
        {"comment in a value", wrap(section("A", key("k", "a<!--c-->b")))},
        {"instructions", wrap(section("A", key("k", "a<?p d?>b<?q?>c<?r ?>")))},
        {"CDATA in a value", wrap(section("A", key("k", "<![CDATA[<x>]]>")))},
        {"CDATA in a name", wrap(section("<![CDATA[A]]>", key("k", "v")))},
        {"attributes", wrap(section("A", "<Key n='1'><Name>k</Name><Value>v</Value></Key>"))},
        {"xml:space", wrap("<Section xml:space='preserve'> <Name>A</Name> <KeyList> " +
                           key("k", " ") + " </KeyList> </Section>")},
        {"default namespace",
         "<INISchema xmlns='urn:x'><SectionList>" + kPlain + "</SectionList></INISchema>"},
        {"namespaced key", wrap(section("A",
                                        "<p:Key xmlns:p='urn:p'><Name>k</Name>"
                                        "<Value>v</Value></p:Key>" +
                                            key("k", "second")))},
        {"unbound prefix", wrap(section("A", "<p:Key><Name>k</Name><Value>v</Value></p:Key>"))},
        {"document type", "<!DOCTYPE INISchema>" + wrap(kPlain, "")},
        {"entity",
         "<!DOCTYPE INISchema [<!ENTITY e 'v'>]>" + wrap(section("A", key("k", "&e;")), "")},
        {"indented with tabs and CR",
         "<INISchema>\r\n\t<SectionList>\r\n\t\t<Section>\r\n\t\t\t"
         "<Name>A</Name>\r\n\t\t\t<KeyList>\r\n\t\t\t\t" +
             key("k", "v") +
             "\r\n\t\t\t</KeyList>\r\n\t\t</Section>\r\n\t"
             "</SectionList>\r\n</INISchema>"},
        {"a Key of a name only", wrap(section("A", "<Key><Name>k</Name></Key>"))},
        {"a Key of three", wrap(section("A", "<Key><Name>k</Name><Value>v</Value><X>x</X></Key>"))},
        {"a Section of a name only", wrap("<Section><Name>A<Key><Name>k</Name><Value>v</Value>"
                                          "</Key></Name></Section>")},
        {"a KeyList not last",
         wrap("<Section><Name>A</Name><KeyList>" + key("k", "v") + "</KeyList><Other>" +
              key("k", "other") + "</Other></Section>")},
        {"nested name and value", wrap(section("A<b>c</b>", key("k<i/>", "x<b>y</b>z")))},
        {"two section lists", "<INISchema><SectionList>" + section("A", key("k", "1")) +
                                  "</SectionList><SectionList>" + section("B", key("k", "2")) +
                                  "</SectionList></INISchema>"},
        {"malformed after the key", wrap(kPlain) + "<extra/>"},
        {"cut short", wrap(kPlain).substr(0, 120)},
        {"empty sections", wrap("<Section/>" + kPlain)},
        {"a blank section", wrap("<Section> </Section>" + kPlain)},
        {"a section after the match", wrap(kPlain + "<Section/>")},
        {"an empty key before the match", wrap(section("A", "<Key/>" + key("k", "v")))},
        {"an empty key after the match", wrap(section("A", key("k", "v") + "<Key/>"))},
        {"comment beside the root", "<!--a-->" + wrap(kPlain, "") + "<!--b-->"},
        {"instruction beside the root", "<?p x?>" + wrap(kPlain, "")},
        {"long blanks",
         wrap("<Section>" + blanks300 + blanks300 + "<Name>A</Name>" + blanks300 + "<KeyList>" +
              key("k", blanks300) + blanks300 + "</KeyList></Section>")},
        {"a long text across reads", wrap(section("A", key("k", longText) + key("j", "w")))},
        {"blank around a comment", wrap(section("A", key("k", " <!--c--> ")))},
        {"blank before a comment in a name", wrap(section("  <!--c-->", key("k", "v")) + kPlain)},
        {"blank around CDATA", wrap(section("A", key("k", " <![CDATA[x]]>\t")))},
        {"blank around an instruction", wrap(section("A", key("k", "\n<?p?> ")))},
        {"blank between a comment and an element",
         wrap("<Section><!--c-->  <Name>A</Name>\t<!--d--><KeyList>" + key("k", "v") +
              "</KeyList> <?p?></Section>")},
        {"blank references between elements",
         wrap("<Section>&#32;<Name>A</Name>&#10;<KeyList>&#9;" + key("k", "&#32;") +
              "</KeyList></Section>")},
        {"text and blanks in a key",
         wrap(section("A", "<Key> <Name>k</Name> x <Value>v</Value> </Key>"))},
        {"blank after the last element", wrap(section("A",
                                                      "<Key><Name>k</Name><Value>v</Value>"
                                                      "  </Key>"))},
        {"too deep", wrap(section("A", key("k", deep)))},
        {"too deep in another section", wrap(kPlain + section("B", key("k", deep)))},
        {"a mark and Latin-1", "\xEF\xBB\xBF" + wrap(section("A", key("k", "caf\xC3\xA9")),
                                                     "<?xml version=\"1.0\" "
                                                     "encoding=\"ISO-8859-1\"?>")},
        {"a mark and UTF-8", "\xEF\xBB\xBF" + wrap(kPlain)},
        {"UTF-16 with its mark",
         "\xFF\xFE" + utf16le(wrap(kPlain, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"))},
        {"UTF-16 marked, UTF-8 declared", "\xFF\xFE" + utf16le(wrap(kPlain))},
        {"an entity declared, not used",
         "<!DOCTYPE INISchema [<!ENTITY e 'v'>]>" + wrap(kPlain, "")},
        {"a parameter entity", "<!DOCTYPE INISchema [<!ENTITY % p 'v'>]>" + wrap(kPlain, "")},
        {"an entity after an error",
         "<!DOCTYPE INISchema [<!ENTITY e 'v'>]>" + wrap(kPlain, "") + "<x/>"},
        {"other root", "<Other><SectionList>" + kPlain + "</SectionList></Other>"},
        {"empty", ""},
    };
}

struct Doc {
    std::string what;
    std::string bytes;
};

// Gathers the documents in memory, so the test can write the same bytes afresh for each round. The
// directory supplies one scratch file for the conversions.
std::vector<Doc> documents(const ScratchDir& dir) {
    std::vector<Doc> docs;
    for (const auto& e : fs::directory_iterator(fixture("xml")))
        docs.push_back({e.path().filename().string(), readBytes(e.path())});
    // What Velmora writes: converted INI files, and their view laid out, as Save XML saves it.
    for (const auto& e : fs::directory_iterator(fixture("ini"))) {
        // The same path serves every INI file; the bytes are copied into docs before the next
        // conversion reuses it.
        std::string xml = dir.file("converted.xml");
        // A result that tests true skips the file, so neither its converted nor its laid out form
        // is added.
        if (modConvert::Convert_INI_To_XML(e.path().string(), xml))
            continue;
        docs.push_back({"converted " + e.path().filename().string(), readBytes(xml)});
        // The layout works on a view held in memory, and its text is taken from there;
        // converted.xml is not written again.
        velmora::formatting::StringXmlView view(velmora::formatting::viewTextOfFile(xml));
        velmora::formatting::showFormattedXml(view, programDir());
        docs.push_back({"laid out " + e.path().filename().string(), view.text()});
    }
    for (auto& [what, bytes] : quirks()) docs.push_back({what, bytes});
    return docs;
}

// The names to look for in a document: its sections' and their keys', and some it lacks.
std::vector<std::pair<std::string, std::string>> probes(const std::string& path) {
    // These come back even when the document does not load, so failures get compared too. The pair
    // A and 1 names the text of the KeyList's Count, which must not pass for a key.
    std::vector<std::pair<std::string, std::string>> out = {
        {"A", "k"}, {"A", "j"}, {"A", "1"}, {"", ""}, {"Window", "Title"}, {"missing", "k"}};
    velmora::xml::Document doc;
    try {
        if (!doc.load(path))
            return out;
        velmora::xml::NodeList sections = doc.selectNodes("INISchema/SectionList/Section");
        // At most four sections, and below at most four children of each list, keep the number of
        // rounds bounded on large fixtures. Count is one of those children: for "plain" the loop
        // adds A with 0, 1, k and j, ten probes with the fixed six. Repeats do no harm.
        for (long i = 0; i < sections.length() && i < 4; ++i) {
            velmora::xml::Node s = sections.item(i);
            // An empty Section has no first child and is probed under the empty name.
            std::string name = s.firstChild() ? s.firstChild().text() : "";
            out.emplace_back(name, "0");
            velmora::xml::Node list = s.lastChild();
            int n = 0;
            for (velmora::xml::Node k = list ? list.firstChild() : velmora::xml::Node(); k && n < 4;
                 k = k.nextSibling(), ++n)
                if (k.firstChild())
                    out.emplace_back(name, k.firstChild().text());
        }
    } catch (const velmora::Error&) {
    }
    // After an error, the pairs gathered up to then are still used.
    return out;
}

// Runs each document, probe and value through both ways: the streamed functions work on one file,
// the tree reference on the other. Get is compared first, then Set, then the bytes both files
// hold.
TEST(StreamedValues, AnswerAndSaveAsTheTreeDoes) {
    ScratchDir dir;
    const std::string streamed = dir.file("streamed.xml");
    const std::string tree = dir.file("tree.xml");
    int sets = 0;
    for (const Doc& doc : documents(dir)) {
        // probes() reads the document from this file, so it has to be written before the inner
        // loop starts.
        writeBytes(tree, doc.bytes);
        for (const auto& [sectionName, keyName] : probes(tree)) {
            // The first value holds characters that need escaping in text: markup signs, the
            // sequence ]]>, and a carriage return, which a parser would turn into a line feed if
            // it were saved raw. The second empties the Value.
            for (const std::string& value : {std::string("new <&> \"v\"\r]]>"), std::string()}) {
                SCOPED_TRACE(doc.what + ": [" + sectionName + "] " + keyName + " = " + value);
                // Both files are reset for each round, because the set of the round before may
                // have changed them.
                writeBytes(streamed, doc.bytes);
                writeBytes(tree, doc.bytes);

                TreeAnswer expected = treeGet(tree, sectionName, keyName);
                long failure = 0;
                std::string got;
                bool refused = false;
                try {
                    got = modGetSetXML::Get_XML_Value(streamed, sectionName, keyName, kDefault);
                    // Get_XML_Value returns just a string, so the refusal is asked for separately.
                    // Both calls share the try, and an error from either gives the failure number.
                    refused = velmora::values::getValue(streamed, sectionName, keyName)
                                  .refusal.has_value();
                } catch (const velmora::Error& e) {
                    failure = e.number();
                }
                EXPECT_EQ(failure, expected.failure);
                // After a failure got may still be empty and refused unset, so the answers are
                // compared only when both ways succeeded.
                if (!failure && !expected.failure) {
                    EXPECT_EQ(got, expected.value.empty() ? kDefault : expected.value);
                    EXPECT_EQ(refused, expected.refused);
                }

                // Starts from the document as written above, since treeGet does not save.
                expected = treeSet(tree, sectionName, keyName, value);
                bool set = false;
                failure = 0;
                try {
                    set = modGetSetXML::Set_XML_Value(streamed, sectionName, keyName, value);
                } catch (const velmora::Error& e) {
                    failure = e.number();
                }
                EXPECT_EQ(failure, expected.failure);
                // treeSet marks the value as found before it changes and saves the tree, so found
                // can be true along with a failure; such a set does not count as done.
                EXPECT_EQ(set, expected.found && !expected.failure);
                // Checked after failures and misses too. When the value is not found treeSet does
                // not save, so the streamed file must also keep its original bytes.
                EXPECT_EQ(readBytes(streamed), readBytes(tree));
                // Adds 1 for a streamed set that reports success. "plain" should give 8: k and j
                // are each probed twice, with two values. Without this count, probes that matched
                // nothing would let the comparisons pass while no set was tried.
                sets += set;
            }
        }
    }
    // The table reaches far, or it shows nothing.
    EXPECT_GT(sets, 100);
}

}  // namespace

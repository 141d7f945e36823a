/*
 * Reads and sets values in XML settings documents, through Get_XML_Value and Set_XML_Value and
 * through velmora::values, whose results also carry the reason for a refusal. Most tests walk a
 * table: a row names a fixture or builds a document, the calls are made, and then the file itself
 * is examined, its bytes and often its time. Three outcomes are kept apart: an answer, a document
 * treated as holding no such value, and an Error with source, number and description. The module
 * holds a document while it works, a state its calls share, so documentHeld is checked after
 * success and failure alike.
 */
#include "values/modGetSetXML.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <tuple>
#include <utility>
#include <vector>

#include "document/refusal.h"
#include "document/xml_document.h"
#include "formatting/display_step.h"
#include "platform/error.h"
#include "support/fixtures.h"
#include "values/tree_reference.h"

using namespace velmora::test;
using modGetSetXML::Get_XML_Value;
using modGetSetXML::Set_XML_Value;
using velmora::Error;
using velmora::xml::RefusalKind;
namespace fs = std::filesystem;

namespace {

// A copy of a fixture document in a scratch folder, dated in the past so that a rewrite shows.
struct WorkingCopy {
    // Must stay ahead of path, which is made from it: members are initialised in the order of
    // their declaration.
    ScratchDir dir;
    std::string path;
    std::string bytes;
    fs::file_time_type time;

    explicit WorkingCopy(const std::string& name) : path(dir.file("doc.xml")) {
        bytes = readBytes(fixture("xml/" + name));
        writeBytes(path, bytes);
        // A day is far more than the resolution of file times, so a save moments later cannot end
        // up with the same time.
        time = fs::last_write_time(path) - std::chrono::hours(24);
        // Comes after writeBytes, which would date the file anew.
        fs::last_write_time(path, time);
    }
    // Looks at the time as well as the bytes, because a save of equal bytes shows in the time
    // alone.
    bool untouched() const { return readBytes(path) == bytes && fs::last_write_time(path) == time; }
    // Tells that a save took place, not what it wrote; the tests read the file for that.
    bool rewritten() const { return fs::last_write_time(path) != time; }
};

// The counts of the document as "sections:keys,keys,...", read without the module.
std::string counts(const std::string& path) {
    velmora::xml::Document d;
    EXPECT_TRUE(d.load(path));
    // Goes by position: the root's first child is the section list, and its first child is the
    // count of sections. From index 1 on the children are sections; the last child of a section is
    // its key list, which again starts with a count. Two sections with three keys and none give
    // "2:3,0".
    velmora::xml::Node list = d.documentElement().firstChild();
    std::string out = list.firstChild().text() + ":";
    for (long i = 1; i < list.childNodes().length(); ++i)
        out += (i > 1 ? "," : "") + list.childNodes().item(i).lastChild().firstChild().text();
    return out;
}

struct GetCase {
    const char* what;
    const char* file;
    std::string section, key;
    std::string result;  // with the default "<none>"
};

// Names match only when case and blanks agree. The first equal section settles the search: a key
// that only the second one holds is not found. A missing, refused or differently rooted document
// gives the default, not an error.
TEST(GetXmlValue, FindsTheFirstEqualSectionAndKeyExactly) {
    const std::vector<GetCase> cases = {
        {"a value", "example.xml", "Window", "Title", "Main view"},
        {"section in another case", "example.xml", "window", "Title", "<none>"},
        {"key in another case", "example.xml", "Window", "title", "<none>"},
        {"section with a leading space", "example.xml", " Window", "Title", "<none>"},
        {"key with a trailing space", "example.xml", "Window", "Title ", "<none>"},
        {"missing key", "example.xml", "Window", "Height", "<none>"},
        {"empty value gives the default", "example.xml", "Window", "Flag", "<none>"},
        {"the section count is no section", "example.xml", "2", "2", "<none>"},
        {"the key count is no key", "example.xml", "Window", "3", "<none>"},
        {"key 0 in a section without keys", "example.xml", "Paths", "0", "<none>"},
        {"only the first equal section", "duplicate-sections.xml", "A", "x", "first"},
        {"a key of the second equal section", "duplicate-sections.xml", "A", "y", "<none>"},
        {"the first equal key", "duplicate-keys.xml", "A", "k", "first"},
        {"blank names and a blank value", "blank-names.xml", "   ", " ", "  "},
        {"a blank name is not the empty one", "blank-names.xml", "", " ", "<none>"},
        {"an indented document", "indented.xml", "Window", "Title", "Main view"},
        {"an indented empty value", "indented.xml", "Window", "Flag", "<none>"},
        {"root other than INISchema", "wrong-root.xml", "A", "k", "<none>"},
        {"not well-formed", "not-well-formed.xml", "A", "k", "<none>"},
        {"missing file", "no-such-file.xml", "A", "k", "<none>"},
    };
    for (const GetCase& c : cases) {
        EXPECT_EQ(Get_XML_Value(fixture(std::string("xml/") + c.file), c.section, c.key, "<none>"),
                  c.result)
            << c.what;
        // Checked inside the loop, so that a document still held is laid to the case that left it.
        EXPECT_FALSE(modGetSetXML::documentHeld()) << c.what;
    }
    // Without a fourth argument the default is the empty string, so an empty value and a missing
    // key look the same.
    EXPECT_EQ(Get_XML_Value(fixture("xml/example.xml"), "Window", "Flag"), "");
    EXPECT_EQ(Get_XML_Value(fixture("xml/example.xml"), "Window", "Nothing"), "");
}

struct SetCase {
    const char* what;
    const char* file;
    std::string section, key, value;
    // The result expected from Set_XML_Value: true when the key was found, even if it already had
    // the value and nothing was written.
    bool set;
    std::string readBack;  // Get of the same section and key afterwards, default "<none>"
    bool written = true;   // when set: false where no byte would change
};

// A set is judged by its result, by whether the file was written, by the counts in it and by what
// a later get reads.
TEST(SetXmlValue, ReplacesTheFirstEqualKeyAndSavesOnlyThen) {
    const std::vector<SetCase> cases = {
        {"a new value", "example.xml", "Window", "Title", "Side view", true, "Side view"},
        {"an empty value", "example.xml", "Window", "Width", "", true, "<none>"},
        {"the value already stored", "example.xml", "Window", "Width", "640", true, "640", false},
        {"markup characters", "example.xml", "Window", "Flag", "<a & \"b\">", true, "<a & \"b\">"},
        {"spaces kept", "example.xml", "Window", "Flag", "  two  ", true, "  two  "},
        {"the first equal key", "duplicate-keys.xml", "A", "k", "new", true, "new"},
        {"the first equal section", "duplicate-sections.xml", "A", "x", "new", true, "new"},
        {"an indented document", "indented.xml", "Window", "Title", "new", true, "new"},
        {"a blank section name", "blank-names.xml", "   ", " ", "new", true, "new"},
        {"section in another case", "example.xml", "WINDOW", "Title", "x", false, "<none>"},
        {"section with a trailing space", "example.xml", "Window ", "Title", "x", false, "<none>"},
        {"missing key", "example.xml", "Window", "Height", "x", false, "<none>"},
        {"a key of the second equal section", "duplicate-sections.xml", "A", "y", "x", false,
         "<none>"},
        {"key 0 in a section without keys", "example.xml", "Paths", "0", "x", false, "<none>"},
        {"the key count is no key", "example.xml", "Window", "3", "x", false, "<none>"},
        {"root other than INISchema", "wrong-root.xml", "A", "k", "x", false, "<none>"},
        {"not well-formed", "not-well-formed.xml", "A", "k", "x", false, "<none>"},
    };
    for (const SetCase& c : cases) {
        // A fresh copy for each row, so that no set is seen by the next.
        WorkingCopy doc(c.file);
        // Has to be read before the set. Rows that expect no set leave it out, as counts demands a
        // document that loads and one of theirs is not well-formed.
        std::string before = c.set ? counts(doc.path) : "";
        EXPECT_EQ(Set_XML_Value(doc.path, c.section, c.key, c.value), c.set) << c.what;
        EXPECT_FALSE(modGetSetXML::documentHeld()) << c.what;
        // The row that stores 640 over 640 returns true and still belongs to the other branch: not
        // even the time of the file may change.
        if (c.set && c.written) {
            EXPECT_TRUE(doc.rewritten()) << c.what;
            EXPECT_EQ(counts(doc.path), before) << c.what;
        } else {
            EXPECT_TRUE(doc.untouched()) << c.what;
        }
        EXPECT_EQ(Get_XML_Value(doc.path, c.section, c.key, "<none>"), c.readBack) << c.what;
    }
}

TEST(SetXmlValue, ChangesNothingButTheOneValue) {
    WorkingCopy doc("duplicate-keys.xml");
    ASSERT_TRUE(Set_XML_Value(doc.path, "A", "k", "new"));
    // The whole file is compared, so the declaration, the counts and the line end have to survive
    // as well. The second key named k keeps "second", as a set stops at the first equal key.
    EXPECT_EQ(
        readBytes(doc.path),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList><Count>1</Count>"
        "<Section><Name>A</Name><KeyList><Count>2</Count><Key><Name>k</Name><Value>new</Value>"
        "</Key><Key><Name>k</Name><Value>second</Value></Key></KeyList></Section></SectionList>"
        "</INISchema>\n");
}

TEST(SetXmlValue, MissingFileIsNotCreated) {
    ScratchDir dir;
    // A missing file is answered with false and not with an Error, and no save may bring it into
    // being.
    EXPECT_FALSE(Set_XML_Value(dir.file("missing.xml"), "A", "k", "v"));
    EXPECT_FALSE(fs::exists(dir.file("missing.xml")));
}

struct FailureCase {
    const char* what;
    const char* file;
    std::string section, key, value;
    // Expected from get and set alike.
    long number;
};

// A failure reaches the caller with its own number and description, the procedure as source,
// the module's document released and the file untouched.
TEST(GetSetXmlValue, PassOnFailuresUnderTheirOwnName) {
    const std::vector<FailureCase> cases = {
        {"a section without children", "empty-section.xml", "A", "k", "v", velmora::kErrNoNode},
        {"a key without children", "empty-key.xml", "A", "k", "v", velmora::kErrNoNode},
    };
    for (const FailureCase& c : cases) {
        WorkingCopy doc(c.file);
        // Get and set have a try block each; in a shared one the error of get would skip the call
        // of set.
        try {
            Get_XML_Value(doc.path, c.section, c.key);
            // Reached only when nothing was thrown. ADD_FAILURE records that and goes on, where
            // FAIL would leave the test and the remaining cases with it.
            ADD_FAILURE() << c.what << ": Get did not fail";
        } catch (const Error& e) {
            // The source is the function the caller used, not the inner step at which the missing
            // node was noticed.
            EXPECT_EQ(e.source(), "Get_XML_Value") << c.what;
            EXPECT_EQ(e.number(), c.number) << c.what;
            EXPECT_EQ(e.description(), "The node does not exist") << c.what;
        }
        // The error left the function early, so this shows that the document is released on that
        // way out too.
        EXPECT_FALSE(modGetSetXML::documentHeld()) << c.what;
        try {
            Set_XML_Value(doc.path, c.section, c.key, c.value);
            ADD_FAILURE() << c.what << ": Set did not fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.source(), "Set_XML_Value") << c.what;
            EXPECT_EQ(e.number(), c.number) << c.what;
        }
        EXPECT_FALSE(modGetSetXML::documentHeld()) << c.what;
        EXPECT_TRUE(doc.untouched()) << c.what;
    }
}

TEST(SetXmlValue, TextAnXmlDocumentCannotCarryFailsWithTheFileUntouched) {
    // A control character that XML 1.0 does not allow, a NUL in the middle, and the first byte of
    // a two-byte UTF-8 character without its second. The length 3 is given because the string
    // would otherwise end at the NUL.
    for (std::string value : {std::string("\x01"), std::string("a\0b", 3), std::string("\xC3")}) {
        WorkingCopy doc("example.xml");
        try {
            Set_XML_Value(doc.path, "Window", "Title", value);
            ADD_FAILURE() << "accepted the value";
        } catch (const Error& e) {
            EXPECT_EQ(e.source(), "Set_XML_Value");
            EXPECT_EQ(e.number(), velmora::kErrBadText);
        }
        EXPECT_FALSE(modGetSetXML::documentHeld());
        EXPECT_TRUE(doc.untouched());
    }
}

// Comments and instructions written by hand around a name or value are neither: get reads the
// Value element, set writes it, and the comment stays as it was.
TEST(GetSetXmlValue, SkipCommentsAndInstructionsAroundNamesAndValues) {
    // The second of a pair is the comment or instruction, byte for byte, that must still be in the
    // file after the set.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"comment-after-value.xml", "<!--a note-->"},
        {"comment-before-name.xml", "<!--a note-->"},
        {"instruction-after-value.xml", "<?note v?>"},
        {"comment-around-section-name.xml", "<!--last-->"},
    };
    for (const auto& [file, kept] : cases) {
        WorkingCopy doc(file);
        EXPECT_EQ(Get_XML_Value(doc.path, "A", "k", "<none>"), "v") << file;
        // Text that a comment could not hold is fine in a value.
        EXPECT_TRUE(Set_XML_Value(doc.path, "A", "k", "a--b-")) << file;
        EXPECT_EQ(Get_XML_Value(doc.path, "A", "k"), "a--b-") << file;
        std::string after = readBytes(doc.path);
        // Looks for the complete element in the bytes, since a get alone would not show where in
        // the file the new text was put.
        EXPECT_NE(after.find("<Value>a--b-</Value>"), std::string::npos) << file << ": " << after;
        EXPECT_NE(after.find(kept), std::string::npos) << file << ": " << after;
    }
}

TEST(SetXmlValue, ASaveThatCannotWritePassesOnItsNumberAndDescription) {
    if (runningAsRoot())
        GTEST_SKIP() << "root may write a read-only file, as a shell redirection may";
    WorkingCopy doc("example.xml");
    ::chmod(doc.path.c_str(), 0444);
    try {
        Set_XML_Value(doc.path, "Window", "Title", "x");
        FAIL() << "saved a read-only file";
    } catch (const Error& e) {
        EXPECT_EQ(e.source(), "Set_XML_Value");
        // The number is the errno of the refused write, and the description ends in the system's
        // words for it.
        EXPECT_EQ(e.number(), EACCES);
        EXPECT_EQ(e.description(), "Cannot write '" + doc.path + "': Permission denied");
    }
    EXPECT_FALSE(modGetSetXML::documentHeld());
    // chmod changes the mode of a file but not the time of its last write, so the comparison of
    // times still holds.
    EXPECT_TRUE(doc.untouched());
    // Mode 0444 still allows reading, so get has to show the old value and not one left in memory
    // by the failed save.
    EXPECT_EQ(Get_XML_Value(doc.path, "Window", "Title"), "Main view");
}

// A row expects a refusal, a failure number, or neither, which means that the key was simply not
// found.
struct ReadOnlyCase {
    const char* what;
    const char* file;
    std::string section, key, value;
    // A refusal comes back in the result, while a failure is thrown as an Error.
    std::optional<RefusalKind> refused;
    long number;  // of the failure; 0 for none
};

// The search answers before any save is tried: a document that cannot be written still holds
// no such value, is refused for its own reason, or fails for what it holds.
TEST(SetXmlValue, ASaveThatCannotWriteComesAfterTheSearchsAnswer) {
    if (runningAsRoot())
        GTEST_SKIP() << "root may write a read-only file, as a shell redirection may";
    // Two pairs of rows show the order of the checks. The text "\x01" with a missing key is no
    // failure, so the text is not judged before the key is found; with a key that exists it gives
    // kErrBadText and not EACCES, so it is judged before the file is written.
    const std::vector<ReadOnlyCase> cases = {
        {"a missing key", "example.xml", "Window", "Height", "x", std::nullopt, 0},
        {"a missing key and a text no document carries", "example.xml", "Window", "Height", "\x01",
         std::nullopt, 0},
        {"not well-formed", "not-well-formed.xml", "A", "k", "x", RefusalKind::NotWellFormed, 0},
        {"a key without children", "empty-key.xml", "A", "k", "x", std::nullopt,
         velmora::kErrNoNode},
        {"a text no document carries", "example.xml", "Window", "Title", "\x01", std::nullopt,
         velmora::kErrBadText},
        {"a value to set", "example.xml", "Window", "Title", "x", std::nullopt, EACCES},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingCopy doc(c.file);
        ::chmod(doc.path.c_str(), 0444);
        // Calls setValue and not Set_XML_Value, whose plain bool could not tell a refusal from a
        // missing key.
        try {
            velmora::values::SetResult set =
                velmora::values::setValue(doc.path, c.section, c.key, c.value);
            // Reached when nothing was thrown, so a row that expects a failure number is caught
            // here.
            EXPECT_EQ(c.number, 0) << "did not fail";
            // Holds for the whole table: with a read-only file no row may report a value as set.
            EXPECT_FALSE(set.set);
            EXPECT_EQ(set.refusal.has_value(), c.refused.has_value());
            if (set.refusal && c.refused) {
                EXPECT_EQ(set.refusal->kind, *c.refused);
            }
        } catch (const Error& e) {
            // Also catches an error in a row that expects none, since its number is then compared
            // with 0.
            EXPECT_EQ(e.number(), c.number) << e.description();
        }
        EXPECT_TRUE(doc.untouched());
    }
}

}  // namespace

namespace {

struct UnreadableCase {
    const char* what;
    // Runs when its case has its turn, in a folder of its own, which is why all of them can use
    // the name doc.xml.
    std::function<std::string(ScratchDir&)> make;  // the path of the document
    long number;
};

// A document that is there but cannot be read is a failure, never "no such value": the user
// would otherwise be told the key is missing, or the section and key are wrong.
TEST(GetSetXmlValue, ADocumentThatCannotBeReadIsAFailure) {
    // The FIFO has to be turned down before it is opened in the usual way: opening one for reading
    // waits until somebody opens it for writing, and the test would hang. Mode 0200 in the last
    // row leaves the file writable but not readable.
    const std::vector<UnreadableCase> cases = {
        {"a folder",
         [](ScratchDir& d) {
             std::filesystem::create_directory(d.file("doc.xml"));
             return d.file("doc.xml");
         },
         EISDIR},
        {"a FIFO, which nobody writes",
         [](ScratchDir& d) {
             ::mkfifo(d.file("doc.xml").c_str(), 0600);
             return d.file("doc.xml");
         },
         EINVAL},
        {"no permission to read",
         [](ScratchDir& d) {
             writeBytes(d.file("doc.xml"), readBytes(fixture("xml/example.xml")));
             ::chmod(d.file("doc.xml").c_str(), 0200);
             return d.file("doc.xml");
         },
         EACCES},
    };
    for (const UnreadableCase& c : cases) {
        // Skips the one row that depends on permissions; the folder and the FIFO must fail for
        // root as well.
        if (c.number == EACCES && ::geteuid() == 0)
            continue;  // root reads it all the same
        ScratchDir dir;
        std::string path = c.make(dir);
        // The string chooses the function to call and is also the source its error must carry.
        for (const char* source : {"Get_XML_Value", "Set_XML_Value"}) {
            try {
                if (std::string(source) == "Get_XML_Value")
                    Get_XML_Value(path, "Window", "Title", "<none>");
                else
                    Set_XML_Value(path, "Window", "Title", "x");
                ADD_FAILURE() << c.what << ": " << source << " did not fail";
            } catch (const Error& e) {
                EXPECT_EQ(e.source(), source) << c.what;
                EXPECT_EQ(e.number(), c.number) << c.what;
                // The path has to be in the text, so that the user can tell which document could
                // not be read.
                EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
            }
            EXPECT_FALSE(modGetSetXML::documentHeld()) << c.what;
        }
    }
}

}  // namespace

namespace {

std::string inSectionList(const std::string& sections) {
    // The count is always written as 2, so callers pass exactly two sections, as readingCases
    // does.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList><Count>2</Count>" +
           sections + "</SectionList></INISchema>\n";
}

// The parts go in as they are, without escaping. That lets a caller pass elements as the value, as
// readingCases does with its nested ones; text with markup characters would have to be escaped
// beforehand.
std::string oneKey(const std::string& name, const std::string& key, const std::string& value) {
    return "<Section><Name>" + name + "</Name><KeyList><Count>1</Count><Key><Name>" + key +
           "</Name><Value>" + value + "</Value></Key></KeyList></Section>";
}

// Every section name, key name and value as libxml2 reads the document with blanks kept and
// the blanks between elements dropped.
using Leaf = std::tuple<std::string, std::string, std::string>;
// Lists the names and values in document order, so that two lists can be compared as a whole. With
// a section A holding k=v the result is (A, "", "") and then (A, k, v).
std::vector<Leaf> leaves(const std::string& path) {
    namespace ref = velmora::test::tree_reference;
    velmora::xml::Document doc;
    EXPECT_TRUE(ref::load(doc, path));
    std::vector<Leaf> out;
    velmora::xml::NodeList sections = doc.selectNodes("INISchema/SectionList/Section");
    for (long i = 0; i < sections.length(); ++i) {
        velmora::xml::Node s = sections.item(i);
        std::string section = ref::elementChild(s, true).text();
        // An entry for the section itself, so that one without keys is not missed when its name
        // changes or it is lost.
        out.emplace_back(section, "", "");
        velmora::xml::Node list = ref::elementChild(s, false);
        // Walks all the siblings and takes the Key elements alone, which passes over the count and
        // whatever comments or instructions stand between the keys.
        for (velmora::xml::Node k = list.firstChild(); k; k = k.nextSibling())
            if (k.isElement() && k.nodeName() == "Key")
                out.emplace_back(section, ref::elementChild(k, true).text(),
                                 ref::elementChild(k, false).text());
    }
    return out;
}

// One document and one key asked of it. With refused set, the document as a whole must be turned
// down; without it, says is the exact value and not just a part.
struct ReadingCase {
    const char* what;
    std::string document;
    std::string section, key;
    std::optional<RefusalKind> refused;
    std::string says;       // a part of the reason; or, read, the value
    std::string kept = {};  // bytes a set of that key leaves as they are
};

// The first rows are mostly refusals, each with the words its reason must contain; the later ones
// are documents that must be read, with blanks beside comments, instructions and CDATA. Such
// blanks belong to the text: the value expected for the key "comment" is "\t ", a tab and a space.
std::vector<ReadingCase> readingCases() {
    auto file = [](const char* name) { return readBytes(fixture(std::string("xml/") + name)); };
    const std::string plain = oneKey("A", "k", "v");
    // One byte above the limit of 10000000. substr(1) takes that byte off again, and the text
    // exactly at the limit must be read.
    const std::string over(10'000'001, 'x');
    std::string deep;
    // Wraps from the inside outwards, 300 levels in all and so beyond the 256 that are allowed.
    for (int i = 0; i < 300; ++i) deep = "<d>" + deep + "</d>";
    // In several rows the trouble lies in section B while the key asked for is in A: a document is
    // refused as a whole, however plain the value in question. The limits on depth and length are
    // tried once more behind a document type, where the reason must be the same.
    return {
        {"nested 300 deep in another section", file("nested-300-deep.xml"), "A", "k",
         RefusalKind::TooDeep, "nested more than 256 levels inside the root"},
        {"nested 300 deep after a document type",
         std::regex_replace(inSectionList(plain + oneKey("B", "k", deep)),
                            std::regex("<INISchema>"), "<!DOCTYPE INISchema><INISchema>"),
         "A", "k", RefusalKind::TooDeep, "nested more than 256 levels inside the root"},
        {"a value of more than 10000000 bytes", inSectionList(plain + oneKey("B", "k", over)), "A",
         "k", RefusalKind::TooLong, "a text longer than 10000000 bytes"},
        {"a value of more than 10000000 bytes after a document type",
         std::regex_replace(inSectionList(plain + oneKey("B", "k", over)),
                            std::regex("<INISchema>"), "<!DOCTYPE INISchema><INISchema>"),
         "A", "k", RefusalKind::TooLong, "a text longer than 10000000 bytes"},
        {"a name of more than 10000000 bytes", inSectionList(plain + oneKey(over, "k", "v")), "A",
         "k", RefusalKind::TooLong, "a text longer than 10000000 bytes"},
        {"a value of 10000000 bytes", inSectionList(plain + oneKey("B", "k", over.substr(1))), "B",
         "k", std::nullopt, over.substr(1)},
        {"a UTF-8 mark and ISO-8859-1 declared", file("mark-against-declaration.xml"),
         "caf\xC3\xA9", "k", RefusalKind::ByteOrderMark,
         "its byte order mark says UTF-8, its declaration ISO-8859-1"},
        {"an internal entity", file("internal-entity.xml"), "A", "k",
         RefusalKind::EntityDeclarations, "it declares entities"},
        {"not well-formed", file("not-well-formed.xml"), "A", "k", RefusalKind::NotWellFormed,
         "not well-formed: line 3: Premature end of data in tag SectionList line 2"},
        {"a blank before a comment in a value", file("blanks-beside-markup.xml"), "A", "comment",
         std::nullopt, "\t ", "<Name>  <!--c--></Name>"},
        {"a blank after an instruction", file("blanks-beside-markup.xml"), "A", "instruction",
         std::nullopt, "  ", "<Value>\t<!--a note--> </Value>"},
        {"a blank before a comment in a name, a blank leaf", file("blanks-beside-markup.xml"), "A",
         " k", std::nullopt, "  ", "<Value><?note v?>  </Value>"},
        {"a section named by blanks before a comment", file("blanks-beside-markup.xml"), "  ", "j",
         std::nullopt, "w", "<Name> <!--spaced-->k</Name>"},
        {"a set beside them", file("blanks-beside-markup.xml"), "A", "k", std::nullopt, "v",
         "<Name>  <!--c--></Name>"},
        {"a blank before CDATA in a value", file("blank-beside-cdata.xml"), "A", "k", std::nullopt,
         " x", "<Name>  <!--c--></Name>"},
        {"a blank after CDATA in a name", file("blank-beside-cdata.xml"), "A", "c ", std::nullopt,
         "y", "<Value> <![CDATA[x]]></Value>"},
    };
}

// A document is read alike by every path, or refused alike for one reason: get and set answer
// as for a document that does not load and leave it untouched, the view shows it unformatted.
// A set changes no other name or value, and no byte of what it leaves.
TEST(GetSetXmlValue, ReadADocumentOneWayOrRefuseItForOneReason) {
    for (const ReadingCase& c : readingCases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string path = dir.file("doc.xml");
        writeBytes(path, c.document);

        velmora::values::GetResult got = velmora::values::getValue(path, c.section, c.key);
        // The refusal found here is handed on to showFormattedXml below; its reason is then
        // compared with the one getValue came to by itself.
        velmora::formatting::FileView file = velmora::formatting::viewOfFile(path);
        velmora::formatting::StringXmlView view(file.text);
        velmora::formatting::PrettyPrinted shown =
            velmora::formatting::showFormattedXml(view, programDir(), file.refusal);
        if (c.refused) {
            // An ASSERT, because the next lines read the refusal and could not do so if there were
            // none.
            ASSERT_TRUE(got.refusal);
            EXPECT_EQ(got.refusal->kind, *c.refused);
            EXPECT_NE(got.refusal->reason.find(c.says), std::string::npos) << got.refusal->reason;
            EXPECT_EQ(Get_XML_Value(path, c.section, c.key, "<none>"), "<none>");
            EXPECT_EQ(shown.outcome, velmora::formatting::PrettyPrintOutcome::Refused);
            // The reasons of get, view and set are compared in full with each other, while says
            // has to be just a part of them.
            EXPECT_EQ(shown.refusal.reason, got.refusal->reason);
            // Compared with == inside EXPECT_TRUE, so that a text of ten million bytes is not
            // printed when the check fails.
            EXPECT_TRUE(view.text() == file.text) << "laid out";

            velmora::values::SetResult set = velmora::values::setValue(path, c.section, c.key, "x");
            EXPECT_FALSE(set.set);
            ASSERT_TRUE(set.refusal);
            EXPECT_EQ(set.refusal->reason, got.refusal->reason);
            EXPECT_FALSE(Set_XML_Value(path, c.section, c.key, "x"));
            // The bytes are compared directly, as the document was written here and not copied by
            // a WorkingCopy.
            EXPECT_TRUE(readBytes(path) == c.document) << "changed";
            // What follows needs a document that was read.
            continue;
        }
        // The reason is streamed only when the check fails, that is, when there is a refusal to
        // take it from.
        EXPECT_FALSE(got.refusal) << got.refusal->reason;
        EXPECT_TRUE(got.value == c.says) << "[" << got.value.substr(0, 80) << "]";
        EXPECT_NE(shown.outcome, velmora::formatting::PrettyPrintOutcome::Refused);

        // Read before the set: what is expected afterwards is this same list with one value
        // exchanged.
        std::vector<Leaf> expected = leaves(path);
        for (Leaf& leaf : expected)
            if (std::get<0>(leaf) == c.section && std::get<1>(leaf) == c.key) {
                std::get<2>(leaf) = "new";
                // Stops at the first equal entry, the one a set changes; a later one with the same
                // names must keep its value.
                break;
            }
        EXPECT_TRUE(velmora::values::setValue(path, c.section, c.key, "new").set);
        EXPECT_EQ(Get_XML_Value(path, c.section, c.key), "new");
        // Comparing the lists in full shows a lost, added or moved entry as well as a changed one.
        EXPECT_TRUE(leaves(path) == expected) << "another name or value changed";
        // The names and values would be equal even if a comment had been dropped, so the bytes are
        // searched too. In rows that leave kept empty this holds at once, since an empty string is
        // found at position 0.
        EXPECT_NE(readBytes(path).find(c.kept), std::string::npos) << readBytes(path);
    }
}

}  // namespace

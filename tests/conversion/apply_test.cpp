// A document's values written back into its INI file: which document matches which file, the
// differences listed, keys and sections added, the documents refused, and the view's patches.
#include "conversion/apply.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora;
using ini::EditEnd;
using ini::NewEntries;
using test::readBytes;
using test::ScratchDir;
using test::writeBytes;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Sections = std::vector<std::pair<std::string, Keys>>;

// The document Velmora writes for these sections.
std::string documentOf(const Sections& sections) {
    // The counts come from the vectors, so they match the entries. Names and values go in without
    // XML escapes, so a test must keep & and < out of them.
    std::string xml = "<?xml version=\"1.0\"?>\n<INISchema><SectionList><Count>" +
                      std::to_string(sections.size()) + "</Count>";
    for (const auto& [name, keys] : sections) {
        xml += "<Section><Name>" + name + "</Name><KeyList><Count>" + std::to_string(keys.size()) +
               "</Count>";
        for (const auto& [key, value] : keys)
            xml += "<Key><Name>" + key + "</Name><Value>" + value + "</Value></Key>";
        xml += "</KeyList></Section>";
    }
    return xml + "</SectionList></INISchema>\n";
}

const std::string kIni = "; settings\n[Paths]\nhome = /home\n; tmp next\ntmp=/tmp\n\n[Empty]\n";

// The call's result with the INI file's bytes afterwards, so that a test can also check that a
// refused edit left the file as it was.
struct Applied {
    conversion::ApplyOutcome outcome;
    std::string ini;
};

// Runs one apply on files in a scratch directory of its own. The INI file is read back after the
// call, while the directory is still in scope.
Applied applyTo(const std::string& xml, NewEntries entries = NewEntries::Refused,
                const std::string& ini = kIni) {
    ScratchDir dir;
    writeBytes(dir.file("d.xml"), xml);
    writeBytes(dir.file("f.ini"), ini);
    Applied a{conversion::applyToIniFile(dir.file("d.xml"), dir.file("f.ini"), entries), {}};
    a.ini = readBytes(dir.file("f.ini"));
    return a;
}

// The sections and values of kIni in file order; a change to kIni must be made here too. Tests
// copy it and alter one place by index: [0].second[1].second is the value of tmp.
const Sections kSame = {{"Paths", {{"home", "/home"}, {"tmp", "/tmp"}}}, {"Empty", {}}};

TEST(Apply, WritesTheChangedValuesAlone) {
    Sections changed = kSame;
    changed[0].second[1].second = "/var/tmp";
    Applied a = applyTo(documentOf(changed));
    EXPECT_EQ(a.outcome.edit.end, EditEnd::Written);
    EXPECT_EQ(a.ini, "; settings\n[Paths]\nhome = /home\n; tmp next\ntmp=/var/tmp\n\n[Empty]\n");

    Applied same = applyTo(documentOf(kSame));
    EXPECT_EQ(same.outcome.edit.end, EditEnd::Unchanged);
    EXPECT_EQ(same.ini, kIni);
}

TEST(Apply, ListsTheFirstDifferencesAndWritesNothing) {
    struct Case {
        const char* name;
        Sections document;
        std::vector<std::string> reasons;
    };
    // Sections and keys are matched by position, not looked up by name, so two swapped sections
    // give two reasons. The renamed section also carries a changed value, /x, which must be
    // neither listed nor written. A reason gives a line only for what the file has.
    const std::vector<Case> cases = {
        {"a section renamed",
         {{"Path", {{"home", "/x"}, {"tmp", "/tmp"}}}, {"Empty", {}}},
         {"section 1 is 'Path' in the document but 'Paths' in the file (line 2)"}},
        {"a key renamed",
         {{"Paths", {{"home", "/home"}, {"temp", "/tmp"}}}, {"Empty", {}}},
         {"key 2 of section 1 ('Paths') is 'temp' in the document but 'tmp' in the file (line 5)"}},
        {"a key added",
         {{"Paths", {{"home", "/home"}, {"tmp", "/tmp"}, {"var", "/var"}}}, {"Empty", {}}},
         {"key 3 of section 1 ('Paths') is 'var' in the document but missing in the file"}},
        {"a key removed",
         {{"Paths", {{"home", "/home"}}}, {"Empty", {}}},
         {"key 2 of section 1 ('Paths') is 'tmp' in the file (line 5) but missing in the "
          "document"}},
        {"a section added",
         {{"Paths", {{"home", "/home"}, {"tmp", "/tmp"}}}, {"Empty", {}}, {"New", {}}},
         {"section 3 is 'New' in the document but missing in the file"}},
        {"a section removed",
         {{"Paths", {{"home", "/home"}, {"tmp", "/tmp"}}}},
         {"section 2 is 'Empty' in the file (line 7) but missing in the document"}},
        {"sections moved",
         {{"Empty", {}}, {"Paths", {{"home", "/home"}, {"tmp", "/tmp"}}}},
         {"section 1 is 'Empty' in the document but 'Paths' in the file (line 2)",
          "section 2 is 'Paths' in the document but 'Empty' in the file (line 7)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a = applyTo(documentOf(c.document));
        EXPECT_EQ(a.outcome.edit.end, EditEnd::Mismatch);
        EXPECT_EQ(a.outcome.edit.reasons, c.reasons);
        EXPECT_EQ(a.ini, kIni);
    }
}

// Twenty sections against the file's two differ at every position: S0 and S1 by name, S2 to S19 by
// being absent from the file. The test needs kListedDifferences to stay below 20; the one entry
// beyond it is the closing "and more".
TEST(Apply, ListsSoManyDifferencesAtMost) {
    Sections many;
    for (int i = 0; i < 20; ++i) many.push_back({"S" + std::to_string(i), {}});
    Applied a = applyTo(documentOf(many));
    ASSERT_EQ(a.outcome.edit.reasons.size(), ini::kListedDifferences + 1);
    EXPECT_EQ(a.outcome.edit.reasons.back(), "and more");
}

TEST(Apply, AddsWhatTheFileLacksWhenAsked) {
    Sections more = kSame;
    more[0].second.push_back({"var", "/var"});
    more[1].second.push_back({"k", "v"});
    more.push_back({"New", {{"a", "1"}}});
    Applied a = applyTo(documentOf(more), NewEntries::Added);
    EXPECT_EQ(a.outcome.edit.end, EditEnd::Written);
    // The key var goes straight after tmp, before the blank line that parts the sections, and k
    // right under [Empty]; the new section follows at the end with no blank line put before it.
    EXPECT_EQ(a.ini,
              "; settings\n[Paths]\nhome = /home\n; tmp next\ntmp=/tmp\nvar=/var\n\n[Empty]\nk=v\n"
              "[New]\na=1\n");
}

TEST(Apply, RefusesAValueTheFileCannotHold) {
    Sections bad = kSame;
    // Written as it is, "/x " would be read back as "/x", a value other than the document's, so
    // the edit is refused instead.
    bad[0].second[0].second = "/x ";
    Applied a = applyTo(documentOf(bad));
    EXPECT_EQ(a.outcome.edit.end, EditEnd::Refused);
    EXPECT_EQ(a.outcome.edit.reasons,
              std::vector<std::string>{"the value of key 'home' in section 'Paths' (line 3) ends "
                                       "with a space or tab, which the INI file's reader drops"});
    EXPECT_EQ(a.ini, kIni);

    Sections wide = kSame;
    wide[0].second[0].second = "\xE4\xB8\xAD";
    Applied w = applyTo(documentOf(wide), NewEntries::Refused,
                        "[Paths]\nhome=caf\xE9\ntmp=/tmp\n[Empty]\n");
    EXPECT_EQ(w.outcome.edit.reasons,
              std::vector<std::string>{
                  "the file's encoding (Windows-1252) cannot hold \"\xE4\xB8\xAD\" (line 2)"});
}

TEST(Apply, RefusesDocumentsOfAnotherLayout) {
    const std::string keys = "<Key><Name>home</Name><Value>/home</Value></Key>";
    struct Case {
        const char* name;
        std::string xml;
        std::string reason;
    };
    // In the last case the section Other already differs from Paths, yet the broken XML after it
    // must decide: the result is a refusal, not a list of differences.
    const std::vector<Case> cases = {
        {"another root", "<Other/>",
         "not a section-list document: its root element is 'Other', not INISchema"},
        {"a Key without a Value",
         "<INISchema><SectionList><Section><Name>Paths</Name><KeyList><Key><Name>home</Name>"
         "</Key></KeyList></Section></SectionList></INISchema>",
         "not a section-list document: key 1 of section 1 has no Value"},
        {"a Section of three elements",
         "<INISchema><SectionList><Section><Name>Paths</Name><KeyList/><More/></Section>"
         "</SectionList></INISchema>",
         "not a section-list document: section 1 holds more elements than a Name and a KeyList"},
        {"namespaces", "<INISchema xmlns='urn:x'/>",
         "not a section-list document: it uses XML namespaces"},
        {"not well-formed after a difference",
         "<INISchema><SectionList><Section><Name>Other</Name></Section><Section>",
         "not well-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a = applyTo(c.xml);
        ASSERT_TRUE(a.outcome.refusal);
        // Only the start is compared, so a case may give just the beginning of a reason, as "not
        // well-formed" does.
        EXPECT_EQ(a.outcome.refusal->reason.substr(0, c.reason.size()), c.reason);
        EXPECT_EQ(a.ini, kIni);
    }
}

// An exception is expected here, not an outcome with a refusal. The file exists, so a missing file
// is not what throws.
TEST(Apply, RefusesOneFileAsBoth) {
    ScratchDir dir;
    writeBytes(dir.file("f.ini"), kIni);
    EXPECT_THROW(conversion::applyToIniFile(dir.file("f.ini"), dir.file("f.ini")), Error);
}

TEST(ApplyToText, GivesTheChangesAsPatchesOfTheText) {
    ScratchDir dir;
    Sections changed = kSame;
    changed[0].second[0].second = "/root";
    writeBytes(dir.file("d.xml"), documentOf(changed));
    conversion::TextApply done =
        conversion::applyToIniText(dir.file("d.xml"), kIni, platform::Encoding::Utf8);
    EXPECT_EQ(done.outcome.edit.end, EditEnd::Written);
    ASSERT_EQ(done.patches.size(), 1u);
    // The patch covers the value alone: /home starts at byte 26, after 11 bytes of comment line, 8
    // of [Paths] and 7 of "home = ", and is 5 bytes long.
    EXPECT_EQ(done.patches[0].offset, kIni.find("/home"));
    EXPECT_EQ(done.patches[0].length, 5u);
    EXPECT_EQ(done.patches[0].text, "/root");

    // The view's text is UTF-8; what it is saved in decides what it may hold.
    changed[0].second[0].second = "\xE4\xB8\xAD";
    writeBytes(dir.file("d.xml"), documentOf(changed));
    done = conversion::applyToIniText(dir.file("d.xml"), kIni, platform::Encoding::Windows1252);
    EXPECT_EQ(done.outcome.edit.end, EditEnd::Refused);
    EXPECT_TRUE(done.patches.empty());
}

}  // namespace

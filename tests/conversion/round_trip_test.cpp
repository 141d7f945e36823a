// Convert, change, apply, convert again, over every INI fixture that converts and over generated
// files: an apply with nothing changed writes nothing; one value changed changes only its bytes
// and converts back to the document it was applied from; ini-get answers as get does on the
// converted document, and ini-set writes the bytes that set and apply write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "conversion/apply.h"
#include "conversion/modConvert.h"
#include "ini/ini_edit.h"
#include "platform/text_codec.h"
#include "support/fixtures.h"
#include "support/round_trip.h"
#include "values/modGetSetXML.h"

using namespace velmora::test;
using velmora::conversion::applyToIniFile;
using velmora::conversion::applyToIniText;
using velmora::ini::EditEnd;
using velmora::platform::Encoding;

namespace {

struct Case {
    std::string name;
    std::string bytes;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// An INI text put together by a seeded generator from the lines INI files hold: headers whose
// names repeat, entries with and without "=", blanks and tabs around it, empty values, comments
// of both kinds, blank lines, lines before the first header, each line with its own line end and
// the last at times without one.
std::string generatedText(unsigned seed, bool astral) {
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string>& list) { return list[rng() % list.size()]; };
    const std::vector<std::string> names{"A", "Dup", "two words", "k", "[k", "Grüße"};
    const std::vector<std::string> blanks{"", "", " ", "\t", " \t "};
    std::vector<std::string> values{"1", "two words", "a=b", ";not a comment", "[x]", "", "€ ‰"};
    if (astral)
        values.push_back("a 😀 b");
    const std::vector<std::string> ends{"\n", "\r\n", "\r", "\r\r\n"};
    std::string text = "; before the first header\nlead = ignored\r\n";
    const int lines = 10 + static_cast<int>(rng() % 20);
    for (int i = 0; i < lines; ++i) {
        std::string line;
        switch (i == 0 ? 0 : rng() % 9) {
            case 0:
            case 8:
                line = pick({"", " "}) + "[" + pick(names) + "]" + pick({"", "  "});
                break;
            case 1:
                line = pick(blanks) + pick({";", "#"}) + " a comment = 1";
                break;
            case 2:
                line = pick(blanks);
                break;
            case 3:
                line = pick(blanks) + pick(names) + pick(blanks);
                break;
            default:
                line = pick(blanks) + pick(names) + pick(blanks) + "=" + pick(blanks) +
                       pick(values) + pick(blanks);
        }
        text += line;
        if (i + 1 < lines || rng() % 2)
            text += pick(ends);
    }
    return text;
}

std::string generated(unsigned seed, Encoding e, bool bom, bool eofMark) {
    velmora::platform::TextFormat f;
    f.encoding = e;
    f.bom = bom;
    f.eofMark = eofMark;
    // A Windows-1252 file is told by a byte that is no UTF-8.
    std::string text = e == Encoding::Windows1252 ? "; für\n" : "";
    text += generatedText(seed, e != Encoding::Windows1252);
    return velmora::platform::encodeText(text, f);
}

std::string safeName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(fixture("ini")))
        files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out.push_back({safeName(f.stem().string()), readBytes(f)});

    out.push_back({"generated_utf8", generated(1, Encoding::Utf8, false, false)});
    out.push_back({"generated_utf8_bom", generated(2, Encoding::Utf8, true, false)});
    out.push_back({"generated_utf16le_bom", generated(3, Encoding::Utf16LE, true, false)});
    out.push_back({"generated_utf16be_no_bom", generated(4, Encoding::Utf16BE, false, false)});
    out.push_back({"generated_utf32le_bom_ctrl_z", generated(5, Encoding::Utf32LE, true, true)});
    out.push_back({"generated_utf32be_bom", generated(6, Encoding::Utf32BE, true, false)});
    out.push_back({"generated_windows_1252", generated(7, Encoding::Windows1252, false, false)});
    out.push_back(
        {"generated_windows_1252_ctrl_z", generated(8, Encoding::Windows1252, false, true)});
    // The bytes Windows-1252 leaves unassigned, in names and values.
    out.push_back({"windows_1252_unassigned", "[Sec\x81]\r\nk\x8D=v\x90\x9D x\r\nnext=\x8F\r\n"});
    out.push_back({"empty_values", "[S]\r\nempty = \r\nnone\t\r\ntabbed\t=\t\t\r\nlast="});
    return out;
}

// A time long past, so that any write shows in the file's times.
constexpr time_t kOldTime = 946684800;

void age(const std::string& path) {
    const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The file's identity and last change, as a write would change them.
struct Stamp {
    ino_t inode = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

Stamp stampOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

std::string reasonsOf(const velmora::ini::EditOutcome& o) {
    std::string out;
    for (const std::string& r : o.reasons) out += r + "\n";
    return out;
}

// A value the file's encoding holds that is not ASCII.
std::string nonAsciiValue(Encoding e) {
    return e == Encoding::Windows1252 ? "Grüße, € ‰" : "Grüße, € 😀";
}

// The first, middle and last keys of the document.
std::vector<Place> picks(const DocSections& sections) {
    std::vector<Place> all = placesOf(sections);
    std::vector<Place> out;
    for (size_t i : {size_t(0), all.size() / 2, all.size() - 1}) {
        if (i >= all.size())
            continue;
        if (std::none_of(out.begin(), out.end(), [&](const Place& p) {
                return p.section == all[i].section && p.key == all[i].key;
            }))
            out.push_back(all[i]);
    }
    return out;
}

std::string patched(std::string text, const std::vector<velmora::conversion::TextPatch>& patches) {
    // From the last, so that the offsets of the earlier ones hold.
    for (auto p = patches.rbegin(); p != patches.rend(); ++p)
        text.replace(p->offset, p->length, p->text);
    return text;
}

class RoundTrip : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        ini_ = dir_.file("in.ini");
        xml_ = dir_.file("in.xml");
        writeBytes(ini_, GetParam().bytes);
        if (auto failure = modConvert::Convert_INI_To_XML(ini_, xml_))
            GTEST_SKIP() << "not converted: " << failure->description();
        auto sections = sectionsOf(xml_);
        ASSERT_TRUE(sections) << "the converted document does not load";
        sections_ = *sections;
    }

    ScratchDir dir_;
    std::string ini_, xml_;
    DocSections sections_;
};

TEST_P(RoundTrip, ApplyOfTheUnchangedDocumentWritesNothing) {
    age(ini_);
    const Stamp before = stampOf(ini_);
    velmora::conversion::ApplyOutcome out = applyToIniFile(xml_, ini_);
    EXPECT_FALSE(out.refusal);
    EXPECT_EQ(out.edit.end, EditEnd::Unchanged) << reasonsOf(out.edit);
    EXPECT_EQ(readBytes(ini_), GetParam().bytes);
    EXPECT_TRUE(stampOf(ini_) == before) << "the file was written";
}

TEST_P(RoundTrip, IniGetAnswersAsGetOnTheDocument) {
    age(ini_);
    const Stamp before = stampOf(ini_);
    for (const DocSection& s : sections_) {
        for (const DocKey& k : s.keys) {
            SCOPED_TRACE("[" + s.name + "] " + k.name);
            // A key only in a later section of the name is not found.
            const std::optional<std::string> expected = firstOfNames(sections_, s.name, k.name);
            EXPECT_EQ(velmora::ini::iniGet(ini_, s.name, k.name), expected);
            EXPECT_EQ(modGetSetXML::Get_XML_Value(xml_, s.name, k.name), expected.value_or(""));
        }
        // No line holds a line end.
        EXPECT_EQ(velmora::ini::iniGet(ini_, s.name, "no\nsuch key"), std::nullopt);
    }
    EXPECT_EQ(velmora::ini::iniGet(ini_, "no\nsuch section", "k"), std::nullopt);
    EXPECT_EQ(readBytes(ini_), GetParam().bytes);
    EXPECT_TRUE(stampOf(ini_) == before) << "a get wrote the file";
}

// Each of the picked keys set to a plain value, a value beyond ASCII that the file's encoding
// holds, and an empty one.
TEST_P(RoundTrip, OneValueSetChangesOnlyItsBytes) {
    const std::string original = GetParam().bytes;
    const velmora::platform::DecodedText view = velmora::platform::decodeText(original);
    const std::vector<std::string> values{"new = value;\t#1",
                                          nonAsciiValue(valueEncoding(original)), ""};
    for (Place p : picks(sections_)) {
        const DocSection& section = sections_[p.section];
        const DocKey& key = section.keys[p.key];
        const bool byNames = reachedByNames(sections_, p);
        for (const std::string& value : values) {
            SCOPED_TRACE("section " + std::to_string(p.section + 1) + " [" + section.name +
                         "], key " + std::to_string(p.key + 1) + " " + key.name + " = \"" + value +
                         "\"");
            ScratchDir dir;
            const std::string ini = dir.file("edit.ini"), xml = dir.file("edit.xml");
            const std::string again = dir.file("again.xml"), setIni = dir.file("set.ini");
            writeBytes(ini, original);
            writeBytes(setIni, original);
            age(ini);
            age(setIni);
            const Stamp stamp = stampOf(ini), setStamp = stampOf(setIni);
            ASSERT_FALSE(modConvert::Convert_INI_To_XML(ini, xml));
            if (byNames)
                ASSERT_TRUE(modGetSetXML::Set_XML_Value(xml, section.name, key.name, value));
            else
                ASSERT_TRUE(setAt(xml, p, value));

            const bool changes = value != key.value;
            velmora::conversion::ApplyOutcome out = applyToIniFile(xml, ini);
            ASSERT_FALSE(out.refusal) << out.refusal->reason;
            ASSERT_EQ(out.edit.end, changes ? EditEnd::Written : EditEnd::Unchanged)
                << reasonsOf(out.edit);
            const std::string written = readBytes(ini);
            if (changes) {
                std::optional<std::string> fault =
                    valueChangeFault(original, written, key.value, value);
                EXPECT_FALSE(fault) << *fault;
            } else {
                EXPECT_EQ(written, original);
                EXPECT_TRUE(stampOf(ini) == stamp) << "the file was written";
            }

            DocSections expected = sections_;
            expected[p.section].keys[p.key].value = value;
            ASSERT_FALSE(modConvert::Convert_INI_To_XML(ini, again));
            auto reread = sectionsOf(again);
            ASSERT_TRUE(reread);
            EXPECT_EQ(describe(*reread), describe(expected));
            if (byNames) {
                EXPECT_EQ(modGetSetXML::Get_XML_Value(again, section.name, key.name), value);
            }

            // The same document applied to the text as the INI view holds it.
            velmora::conversion::TextApply text =
                applyToIniText(xml, view.text, view.format.encoding);
            EXPECT_FALSE(text.outcome.refusal);
            EXPECT_EQ(text.outcome.edit.end, out.edit.end) << reasonsOf(text.outcome.edit);
            EXPECT_EQ(patched(view.text, text.patches),
                      velmora::platform::decodeText(written).text);

            if (!byNames)
                continue;
            velmora::ini::EditOutcome set =
                velmora::ini::iniSet(setIni, {{section.name, key.name, value}});
            EXPECT_EQ(set.end, out.edit.end) << reasonsOf(set);
            EXPECT_EQ(shown(readBytes(setIni)), shown(written));
            if (!changes) {
                EXPECT_TRUE(stampOf(setIni) == setStamp) << "ini-set wrote the file";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

/*
 * Drives the conversion of an INI file into a new XML document in the directory TMPDIR names, and
 * checks what the call changes besides the file. A Driver holds these outputs: the path string,
 * the view and the collected messages. Path and view start with recognisable texts, so a failing
 * call can be shown to leave both alone. Success gives a path and a filled view; the failures
 * tested here give an empty path and one message.
 */
#include "conversion/create_temp_xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

struct Driver {
    // temp has to stand before scope: members are initialised in declaration order, and scope
    // takes its value from temp.path(). Destruction runs the other way, so scope ends while the
    // directory object still lives.
    ScratchDir temp;
    EnvScope scope{"TMPDIR", temp.path().c_str()};
    velmora::formatting::StringXmlView view{"previous view"};
    std::string strXMLPath = "previous path";
    std::vector<std::string> messages;

    std::string convert(const std::string& iniPath) {
        return velmora::conversion::Create_Temp_XML(
            iniPath, strXMLPath, view, programDir(),
            [&](const std::string& m) { messages.push_back(m); });
    }
    size_t tempFiles() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
    }
};

TEST(CreateTempXml, MakesAWorkingDocumentAndShowsItFormatted) {
    Driver d;
    std::string path = d.convert(fixture("ini/window-paths.ini"));
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(fs::path(path).parent_path(), d.temp.path());
    // With a start of 0, rfind can match at the front alone, so a result of 0 means the name
    // begins with XML.
    EXPECT_EQ(fs::path(path).filename().string().rfind("XML", 0), 0u);
    EXPECT_EQ(d.strXMLPath, path);
    EXPECT_EQ(readBytes(path).rfind(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList>", 0),
              0u);
    // The file holds INISchema and SectionList on one line; the view holds the indented form. Flag
    // shows an empty value as an empty element, and Paths shows that a section without keys keeps
    // its KeyList, with a Count of 0.
    EXPECT_EQ(d.view.text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<INISchema>\n"
              "  <SectionList>\n"
              "    <Count>2</Count>\n"
              "    <Section>\n"
              "      <Name>Window</Name>\n"
              "      <KeyList>\n"
              "        <Count>3</Count>\n"
              "        <Key>\n"
              "          <Name>Width</Name>\n"
              "          <Value>640</Value>\n"
              "        </Key>\n"
              "        <Key>\n"
              "          <Name>Title</Name>\n"
              "          <Value>Main view</Value>\n"
              "        </Key>\n"
              "        <Key>\n"
              "          <Name>Flag</Name>\n"
              "          <Value/>\n"
              "        </Key>\n"
              "      </KeyList>\n"
              "    </Section>\n"
              "    <Section>\n"
              "      <Name>Paths</Name>\n"
              "      <KeyList>\n"
              "        <Count>0</Count>\n"
              "      </KeyList>\n"
              "    </Section>\n"
              "  </SectionList>\n"
              "</INISchema>\n");
}

TEST(CreateTempXml, EachConversionMakesANewDocument) {
    Driver d;
    std::string first = d.convert(fixture("ini/window-paths.ini"));
    std::string second = d.convert(fixture("ini/duplicate-keys.ini"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first)) << "earlier documents stay";
    EXPECT_EQ(d.strXMLPath, second);
    // The second document replaces the first in the view, so a name from the first must be gone.
    EXPECT_EQ(d.view.text().find("Window"), std::string::npos);
    EXPECT_NE(d.view.text().find("<Name>x</Name>"), std::string::npos);
}

TEST(CreateTempXml, WithoutATemporaryFileNothingChanges) {
    Driver d;
    // Made after the Driver, so it overrides the TMPDIR set there, with a path this test never
    // creates.
    EnvScope missing("TMPDIR", d.temp.file("missing").c_str());
    EXPECT_EQ(d.convert(fixture("ini/window-paths.ini")), "");
    EXPECT_EQ(d.messages, std::vector<std::string>{velmora::conversion::kNoTempFileMessage});
    EXPECT_EQ(d.view.text(), "previous view");
    EXPECT_EQ(d.strXMLPath, "previous path");
}

// A file where the folder should be, a folder that takes no file even from root, a read-only one.
TEST(CreateTempXml, ATemporaryDirectoryThatTakesNoFileSaysSo) {
    Driver d;
    writeBytes(d.temp.file("a-file"), "");
    std::filesystem::create_directory(d.temp.path() / "read-only");
    ::chmod((d.temp.path() / "read-only").c_str(), 0555);
    std::vector<std::string> directories = {d.temp.file("a-file"), "/proc"};
    // Permission bits don't hold root back, so the 0555 directory is tried under an ordinary user
    // alone.
    if (!velmora::test::runningAsRoot())
        directories.push_back(d.temp.file("read-only"));
    for (const std::string& directory : directories) {
        EnvScope tmpdir("TMPDIR", directory.c_str());
        // One Driver serves the whole list; without clearing, the second directory would be
        // compared with two messages.
        d.messages.clear();
        EXPECT_EQ(d.convert(fixture("ini/window-paths.ini")), "") << directory;
        EXPECT_EQ(d.messages, std::vector<std::string>{velmora::conversion::kNoTempFileMessage})
            << directory;
        EXPECT_EQ(d.view.text(), "previous view") << directory;
        EXPECT_EQ(d.strXMLPath, "previous path") << directory;
    }
}

TEST(CreateTempXml, AFailedConversionSaysWhyAndLeavesNoFile) {
    for (std::string ini :
         {std::string(), fixture("ini/missing.ini"), fixture("ini/control-char-entry.ini")}) {
        SCOPED_TRACE(ini);
        // A new Driver for each input starts with no messages and an empty directory, so the
        // counts of 1 and 0 below belong to this conversion.
        Driver d;
        EXPECT_EQ(d.convert(ini), "");
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].rfind(velmora::conversion::kNotCreatedMessage, 0), 0u);
        EXPECT_GT(d.messages[0].size(), std::string(velmora::conversion::kNotCreatedMessage).size())
            << "the reason is given";
        EXPECT_EQ(d.view.text(), "previous view");
        EXPECT_EQ(d.strXMLPath, "previous path");
        EXPECT_EQ(d.tempFiles(), 0u);
    }
}

TEST(CreateTempXml, WithoutTheStylesheetTheViewShowsTheFileLines) {
    ScratchDir noStylesheet;
    Driver d;
    std::string path = velmora::conversion::Create_Temp_XML(
        fixture("ini/window-paths.ini"), d.strXMLPath, d.view, noStylesheet.path().string(),
        [](const std::string&) {});
    ASSERT_FALSE(path.empty());
    std::string lines;
    // The expected text is the file with each LF widened to CR LF and nothing else changed: a, LF,
    // b becomes a, CR, LF, b.
    for (char c : readBytes(path)) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(d.view.text(), lines);
}

}  // namespace

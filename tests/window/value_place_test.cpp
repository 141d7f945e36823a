// Where Set's caret goes: the place of a Value in a laid-out document, the same whether the text
// comes whole or in pieces cut anywhere (inside a tag, a comment, a reference, a CR LF).
#include <QtTest>
#include <optional>
#include <string>

#include "window/value_place.h"

using velmora::textview::TextPos;
using velmora::window::ValuePlaceScan;

// Feeds XML texts to ValuePlaceScan and checks the line and column it reports for the value of a
// given section and key. The helpers doc(), section() and key() nest into one another to build the
// laid-out document, and scanInPieces() hands it over in chunks of a chosen size. Each row is
// scanned whole and in several small chunks, and all the results must agree. The declarations here
// let the standard types serve as columns of the test data.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<TextPos>)

namespace {

std::string doc(const std::string& sections) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<INISchema>\r\n  <SectionList>\r\n" +
           sections + "  </SectionList>\r\n</INISchema>\r\n";
}

// Adds five lines around the keys, and key() adds four for each key. A section with one key thus
// takes nine lines, from which the expected places are counted.
std::string section(const std::string& name, const std::string& keys) {
    return "    <Section>\r\n      <Name>" + name + "</Name>\r\n      <KeyList>\r\n" + keys +
           "      </KeyList>\r\n    </Section>\r\n";
}

std::string key(const std::string& name, const std::string& value) {
    return "        <Key>\r\n          <Name>" + name + "</Name>\r\n          " + value +
           "\r\n        </Key>\r\n";
}

// The piece size must be above 0, or the loop would not advance. The last piece may be shorter, as
// substr() stops at the end of the text.
std::optional<TextPos> scanInPieces(const std::string& text, size_t piece, const char* s,
                                    const char* k) {
    ValuePlaceScan scan{s, k};
    for (size_t at = 0; at < text.size(); at += piece)
        scan.feed(std::string_view(text).substr(at, piece));
    return scan.finish();
}

}  // namespace

class ValuePlaceTest : public QObject {
    Q_OBJECT

  private slots:
    void placeOfTheValue_data() {
        QTest::addColumn<std::string>("xml");
        QTest::addColumn<std::string>("sectionName");
        QTest::addColumn<std::string>("keyName");
        QTest::addColumn<std::optional<TextPos>>("expected");
        const std::string two =
            doc(section("A", key("k", "<Value>1</Value>")) +
                section("B", key("j", "<Value>2</Value>") + key("k", "<Value>3</Value>")));
        QTest::newRow("the second key of the second section")
            << two << std::string("B") << std::string("k") << std::optional(TextPos{21, 17});
        QTest::newRow("the first section of a name")
            << doc(section("A", key("k", "<Value>1</Value>")) +
                   section("A", key("k", "<Value>2</Value>")))
            << std::string("A") << std::string("k") << std::optional(TextPos{8, 17});
        QTest::newRow("not found")
            << two << std::string("C") << std::string("k") << std::optional<TextPos>();
        // The names are searched for in decoded form: "&amp;&#x41;" in the document matches "&A".
        QTest::newRow("names with references, wide characters before")
            << doc(section("\xE4\xB8\xAD&amp;&#x41;", key("&lt;k&gt;", "<Value>v</Value>")))
            << std::string("\xE4\xB8\xAD&A") << std::string("<k>") << std::optional(TextPos{8, 17});
        // With no content to point at, the place is the start of the tag, right after the ten
        // spaces.
        QTest::newRow("an empty value as one tag")
            << doc(section("A", key("k", "<Value/>"))) << std::string("A") << std::string("k")
            << std::optional(TextPos{8, 10});
        QTest::newRow("a comment and a CDATA name")
            << doc("<!-- > " + section("A", key("k", "<Value>0</Value>")) + " -->\r\n" +
                   section("<![CDATA[A]]>", key("k", "<Value>1</Value>")))
            << std::string("A") << std::string("k") << std::optional(TextPos{18, 17});
        QTest::newRow("lone CR and LF line ends")
            << std::string(
                   "<INISchema>\r<SectionList>\n<Section><Name>A</Name><KeyList>\r\n"
                   "<Key><Name>k</Name>\r<Value>x</Value></Key></KeyList></Section>"
                   "</SectionList></INISchema>")
            << std::string("A") << std::string("k") << std::optional(TextPos{4, 7});
    }
    void placeOfTheValue() {
        QFETCH(std::string, xml);
        QFETCH(std::string, sectionName);
        QFETCH(std::string, keyName);
        QFETCH(std::optional<TextPos>, expected);
        // The first size passes the text in one piece. Size 1 cuts between all bytes, and so
        // inside each tag, reference and CR LF.
        for (size_t piece : {xml.size(), size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)}) {
            std::optional<TextPos> got =
                scanInPieces(xml, piece, sectionName.c_str(), keyName.c_str());
            QVERIFY2(got == expected,
                     qPrintable(QString("pieces of %1: %2")
                                    .arg(piece)
                                    .arg(got ? QString("%1:%2").arg(got->line).arg(got->column)
                                             : "none")));
        }
    }
};

QTEST_APPLESS_MAIN(ValuePlaceTest)
#include "value_place_test.moc"

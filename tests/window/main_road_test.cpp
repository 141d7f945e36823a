// The whole road through the window: open, convert, get, set, get again, save the XML view;
// the saved file holds the same tree as the working document.
#include "document/xml_document.h"
#include "window/window_fixture.h"

using namespace velmora::test;
using velmora::xml::Document;
using velmora::xml::Node;

namespace {

// Every element's name and leaf text, in document order.
std::string outline(Node n) {
    std::string out = n.nodeName();
    // A lone child that isn't an element makes a leaf, as in "Value=640;". Others, empty elements
    // included, get brackets around their children's outlines.
    if (n.childNodes().length() == 1 && !n.firstChild().isElement())
        return out + "=" + n.text() + ";";
    out += "(";
    for (long i = 0; i < n.childNodes().length(); ++i) out += outline(n.childNodes().item(i));
    return out + ")";
}

std::string outlineOf(const std::string& path) {
    Document d;
    if (!d.load(path))
        return "not loaded";
    return outline(d.documentElement());
}

}  // namespace

// Drives one INI file through conversion, lookup, edit and save, each step using what the one
// before left in the window. The temporary folder is set before the window is made and outlives
// it, as locals are destroyed in reverse order.
class MainRoadTest : public QObject {
    Q_OBJECT

  private slots:
    void fromIniFileToSavedXml() {
        ScratchDir temp;
        EnvScope tmpdir("TMPDIR", temp.path().c_str());
        WindowUnderTest w;
        w.open(fixture("ini/crlf.ini"));
        w.button("cmdConvert")->click();

        w.box("txtSection")->setText("Window");
        w.box("txtKey")->setText("Width");
        w.button("cmdGet")->click();
        QCOMPARE(w.box("txtValue")->text(), QString("640"));

        w.box("txtValue")->setText("800 & more");
        w.button("cmdSet")->click();
        // Emptied so that the text compared below must come from Get, not from what was typed.
        w.box("txtValue")->clear();
        w.button("cmdGet")->click();
        QCOMPARE(w.box("txtValue")->text(), QString("800 & more"));
        QVERIFY(w.text("txtXMLFile").contains("<Value>800 &amp; more</Value>"));

        ScratchDir out;
        // The answer must be queued before the menu item asks for a file.
        w.dialogs.answers.push_back(ScriptedDialogs::choose(out.file("saved.xml")));
        w.menuItem("mnuSave")->trigger();
        QVERIFY(w.dialogs.messages.empty());
        QCOMPARE(outlineOf(out.file("saved.xml")), outlineOf(w.window.xmlPath()));
        // Two files that both fail to load would compare equal as "not loaded"; this search rules
        // that out.
        QVERIFY(outlineOf(out.file("saved.xml")).find("Value=800 & more;") != std::string::npos);
    }
};

QTEST_MAIN(MainRoadTest)
#include "main_road_test.moc"

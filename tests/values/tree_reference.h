// Get and Set worked out on a loaded tree, as the document service loads a file for them: the
// answers and the saved bytes that the streamed passes must give, for any document.
#pragma once

#include <string>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "platform/error.h"

namespace velmora::test {

struct TreeAnswer {
    bool found = false;
    std::string value;  // the Value's text
    long failure = 0;   // the number of a failure, 0 for none
};

namespace tree_reference {

using xml::Document;
using xml::Node;

inline Node elementChild(const Node& n, bool first) {
    Node c = first ? n.firstChild() : n.lastChild();
    if (c.isNull())
        throw Error(kErrNoNode, "The node does not exist");
    while (c && !c.isElement()) c = first ? c.nextSibling() : c.previousSibling();
    return c;
}

inline bool named(const Node& n, const std::string& name) {
    Node e = elementChild(n, true);
    return e && e.text() == name;
}

inline Node findValue(const Document& doc, const std::string& section, const std::string& key) {
    xml::NodeList sections = doc.selectNodes(sectionlist::kSectionPath);
    for (long i = 0; i < sections.length(); ++i) {
        Node s = sections.item(i);
        if (!named(s, section))
            continue;
        Node list = elementChild(s, false);
        for (Node e = list ? list.firstChild() : Node(); e; e = e.nextSibling())
            if (e.isElement() && e.nodeName() == sectionlist::kKey && named(e, key))
                return elementChild(e, false);
        return Node();
    }
    return Node();
}

}  // namespace tree_reference

// A missing file is not handled here: the callers give existing ones.
inline TreeAnswer treeGet(const std::string& path, const std::string& section,
                          const std::string& key) {
    TreeAnswer a;
    try {
        xml::Document doc;
        doc.load(path);
        xml::Node v = tree_reference::findValue(doc, section, key);
        a.found = bool(v);
        if (v)
            a.value = v.text();
    } catch (const Error& e) {
        a.failure = e.number();
    }
    return a;
}

// Sets the value in the tree of path and saves it there when found.
inline TreeAnswer treeSet(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value) {
    TreeAnswer a;
    try {
        xml::Document doc;
        doc.load(path);
        xml::Node v = tree_reference::findValue(doc, section, key);
        a.found = bool(v);
        if (v) {
            v.text(value);
            doc.save(path);
        }
    } catch (const Error& e) {
        a.failure = e.number();
    }
    return a;
}

}  // namespace velmora::test

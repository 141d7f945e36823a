// Get and Set worked out on a loaded tree: the answers and the saved bytes that the streamed
// passes must give, for any document. The tree is loaded with every blank kept and the blanks
// beside elements are dropped here, by the rule written out again, not by the loader's own code.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "platform/error.h"

namespace velmora::test {

struct TreeAnswer {
    bool found = false;
    std::string value;     // the Value's text
    long failure = 0;      // the number of a failure, 0 for none
    bool refused = false;  // the document is one Velmora does not read
};

namespace tree_reference {

using xml::Document;
using xml::Node;

// A text node of white space only whose previous or next sibling is an element is no text.
inline void dropBlanksBetweenElements(xmlNode* parent) {
    std::vector<xmlNode*> drop;
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            dropBlanksBetweenElements(c);
            continue;
        }
        if (c->type != XML_TEXT_NODE)
            continue;
        bool blank = true;
        for (const xmlChar* p = c->content; p && *p; ++p)
            blank = blank && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r');
        bool besideElement = (c->prev && c->prev->type == XML_ELEMENT_NODE) ||
                             (c->next && c->next->type == XML_ELEMENT_NODE);
        if (blank && besideElement)
            drop.push_back(c);
    }
    for (xmlNode* c : drop) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
    }
}

// Loads path as libxml2 reads it with blanks kept, then drops the blanks between elements.
inline bool load(Document& doc, const std::string& path) {
    doc.setPreserveWhiteSpace(true);
    if (!doc.load(path))
        return false;
    dropBlanksBetweenElements(doc.documentElement().raw());
    return true;
}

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
        a.refused = !tree_reference::load(doc, path);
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
        a.refused = !tree_reference::load(doc, path);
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

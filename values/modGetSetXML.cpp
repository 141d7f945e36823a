#include "values/modGetSetXML.h"

#include <memory>
#include <new>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "platform/error.h"

namespace modGetSetXML {

namespace {

using velmora::Error;
using velmora::xml::Document;
using velmora::xml::Node;
using velmora::xml::NodeList;
namespace names = velmora::sectionlist;

std::unique_ptr<Document> objXMLDoc;

// Puts a new document into objXMLDoc and releases it on every way out.
class HeldDocument {
  public:
    HeldDocument() { objXMLDoc = std::make_unique<Document>(); }
    ~HeldDocument() { objXMLDoc.reset(); }
    HeldDocument(const HeldDocument&) = delete;
    HeldDocument& operator=(const HeldDocument&) = delete;
    Document& document() const { return *objXMLDoc; }
};

// The Value of the first Key named key in the first Section named section; a null node when
// there is none. Only Key elements are entries: the KeyList's Count is never taken for one.
Node findValue(const Document& doc, const std::string& section, const std::string& key) {
    NodeList sections = doc.selectNodes(names::kSectionPath);
    for (long i = 0; i < sections.length(); ++i) {
        Node s = sections.item(i);
        if (!s.firstChild().textEquals(section))
            continue;
        for (Node entry = s.lastChild().firstChild(); entry; entry = entry.nextSibling()) {
            if (!entry.isElement() || entry.nodeName() != names::kKey)
                continue;
            if (entry.firstChild().textEquals(key))
                return entry.lastChild();
        }
        return Node();
    }
    return Node();
}

// Runs the body with objXMLDoc loaded from path; a failure is passed on under source.
template <typename Body>
auto withDocument(const char* source, const std::string& path, Body body) {
    try {
        HeldDocument held;
        held.document().load(path);
        return body(held.document());
    } catch (const Error& e) {
        throw e.withSource(source);
    } catch (const std::bad_alloc&) {
        throw Error(velmora::kErrOutOfMemory, "Out of memory", source);
    }
}

}  // namespace

std::string Get_XML_Value(const std::string& strPath, const std::string& strSection,
                          const std::string& strKey, const std::string& strDefault) {
    std::string result = withDocument("Get_XML_Value", strPath, [&](Document& doc) {
        Node value = findValue(doc, strSection, strKey);
        return value ? value.text() : std::string();
    });
    return result.empty() ? strDefault : result;
}

bool Set_XML_Value(const std::string& strPath, const std::string& strSection,
                   const std::string& strKey, const std::string& strValue) {
    return withDocument("Set_XML_Value", strPath, [&](Document& doc) {
        Node value = findValue(doc, strSection, strKey);
        if (!value)
            return false;
        value.text(strValue);
        doc.save(strPath);
        return true;
    });
}

bool documentHeld() {
    return objXMLDoc != nullptr;
}

}  // namespace modGetSetXML

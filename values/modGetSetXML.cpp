#include "values/modGetSetXML.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "platform/error.h"
#include "platform/file_lock.h"

namespace modGetSetXML {

namespace {

using velmora::Error;
using velmora::platform::FileLock;
using velmora::platform::LockMode;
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

// A node's first or last child that is an element: a comment or instruction written by hand
// around a name or value is no name or value. A node without any children is a failure.
Node firstElementChild(const Node& n) {
    Node c = n.firstChild();
    if (c.isNull())
        throw Error(velmora::kErrNoNode, "The node does not exist");
    while (c && !c.isElement()) c = c.nextSibling();
    return c;
}

Node lastElementChild(const Node& n) {
    Node c = n.lastChild();
    if (c.isNull())
        throw Error(velmora::kErrNoNode, "The node does not exist");
    while (c && !c.isElement()) c = c.previousSibling();
    return c;
}

bool hasName(const Node& n, const std::string& name) {
    Node nameElement = firstElementChild(n);
    return nameElement && nameElement.textEquals(name);
}

// The Value of the first Key named key in the first Section named section; a null node when
// there is none. Only Key elements are entries: the KeyList's Count is never taken for one.
Node findValue(const Document& doc, const std::string& section, const std::string& key) {
    NodeList sections = doc.selectNodes(names::kSectionPath);
    for (long i = 0; i < sections.length(); ++i) {
        Node s = sections.item(i);
        if (!hasName(s, section))
            continue;
        Node keyList = lastElementChild(s);
        for (Node entry = keyList ? keyList.firstChild() : Node(); entry;
             entry = entry.nextSibling()) {
            if (!entry.isElement() || entry.nodeName() != names::kKey)
                continue;
            if (hasName(entry, key))
                return lastElementChild(entry);
        }
        return Node();
    }
    return Node();
}

// The document locked as mode says, for the whole call; none when the file is missing, which
// holds no value.
std::optional<FileLock> lockDocument(const std::string& path, LockMode mode) {
    try {
        return FileLock::acquire(path, mode);
    } catch (const Error& e) {
        if (e.number() == ENOENT || e.number() == ENOTDIR)
            return std::nullopt;
        throw;
    }
}

// Runs the body with objXMLDoc loaded from path under a lock; a failure is passed on under
// source.
template <typename Body>
auto withDocument(const char* source, const std::string& path, LockMode mode, Body body) {
    try {
        std::optional<FileLock> lock = lockDocument(path, mode);
        HeldDocument held;
        if (lock)
            held.document().loadFrom(lock->fd(), path);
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
    // Shared, so that a get never reads a file that a set is rewriting in place.
    std::string result =
        withDocument("Get_XML_Value", strPath, LockMode::Shared, [&](Document& doc) {
            Node value = findValue(doc, strSection, strKey);
            return value ? value.text() : std::string();
        });
    return result.empty() ? strDefault : result;
}

bool Set_XML_Value(const std::string& strPath, const std::string& strSection,
                   const std::string& strKey, const std::string& strValue) {
    // Held from the read to the end of the write: two sets at once both land.
    return withDocument("Set_XML_Value", strPath, LockMode::Exclusive, [&](Document& doc) {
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

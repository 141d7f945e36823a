// What the document service's files share about libxml2 and libxslt: owners that free each kind
// of object with the library's own function, and a few small readings of their values.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <memory>
#include <string>
#include <string_view>

namespace velmora::xml::support {

template <typename T, void (*F)(T*)>
struct Freer {
    void operator()(T* p) const { F(p); }
};
using XPathContext = std::unique_ptr<xmlXPathContext, Freer<xmlXPathContext, xmlXPathFreeContext>>;
using XPathObject = std::unique_ptr<xmlXPathObject, Freer<xmlXPathObject, xmlXPathFreeObject>>;
using Stylesheet = std::unique_ptr<xsltStylesheet, Freer<xsltStylesheet, xsltFreeStylesheet>>;
using TransformContext =
    std::unique_ptr<xsltTransformContext, Freer<xsltTransformContext, xsltFreeTransformContext>>;
using SecurityPrefs =
    std::unique_ptr<xsltSecurityPrefs, Freer<xsltSecurityPrefs, xsltFreeSecurityPrefs>>;
using DocPtr = std::unique_ptr<xmlDoc, Freer<xmlDoc, xmlFreeDoc>>;

inline void freeXmlChars(xmlChar* p) {
    xmlFree(p);
}
using XmlChars = std::unique_ptr<xmlChar, Freer<xmlChar, freeXmlChars>>;

inline const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// A text of libxml2's, none as empty.
inline std::string_view textOf(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

inline bool isUtf8Name(const xmlChar* encoding) {
    return encoding && xmlStrcasecmp(encoding, X("UTF-8")) == 0;
}

// The declaration xsltSaveResultToString writes before an XML output of that version, or
// nothing when the stylesheet leaves it out.
inline std::string declarationOf(const xsltStylesheet* style, const char* version) {
    if (style->omitXmlDeclaration == 1)
        return {};
    return std::string("<?xml version=\"") + version + "\" encoding=\"" +
           reinterpret_cast<const char*>(style->encoding) + "\"?>\n";
}

}  // namespace velmora::xml::support

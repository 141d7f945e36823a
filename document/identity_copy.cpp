#include "document/identity_copy.h"

#include <libxml/tree.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/identity_stylesheet.h"
#include "document/libxml_support.h"
#include "document/tree_writer.h"

namespace velmora::xml {

namespace {

using namespace support;

// The stylesheet's strip-space and preserve-space rules, as libxslt applies them to the source
// before it runs: whether an element loses its children of white space only. Asked once per
// element name, as names are interned and few.
class SpaceRules {
  public:
    explicit SpaceRules(xsltTransformContext* ctxt) : ctxt_(ctxt) {}

    bool strips(const xmlNode* element) {
        for (const auto& [name, strips] : known_)
            if (name == element->name)
                return strips;
        bool strips = xsltFindElemSpaceHandling(ctxt_, const_cast<xmlNode*>(element)) != 0;
        if (known_.size() < kNamesKept)
            known_.emplace_back(element->name, strips);
        return strips;
    }

  private:
    static constexpr size_t kNamesKept = 64;
    xsltTransformContext* ctxt_;
    std::vector<std::pair<const xmlChar*, bool>> known_;
};

// One root element and nothing beside it: the copy is then the whole output.
bool hasOnlyRootElement(const xmlDoc* d) {
    const xmlNode* root = d->children;
    return d->type == XML_DOCUMENT_NODE && !d->intSubset && !d->extSubset && root && !root->next &&
           root->type == XML_ELEMENT_NODE;
}

}  // namespace

bool layOutIdentityCopy(xsltStylesheet* style, const xmlDoc* stylesheetDoc, const xmlDoc* source,
                        std::string& text) {
    if (!source || !hasOnlyRootElement(source) || !isIdentityCopyStylesheet(stylesheetDoc, style))
        return false;
    // The rules need a transform context only for its stylesheet. One over an empty document
    // spares a walk that numbers every element of the source.
    DocPtr empty(xmlNewDoc(BAD_CAST "1.0"));
    TransformContext ctxt(empty ? xsltNewTransformContext(style, empty.get()) : nullptr);
    if (!ctxt)
        return false;
    SpaceRules rules(ctxt.get());
    ElementLayout layout;
    // libxslt indents only for "yes", and ends the output with a line unless told "no".
    layout.indented = style->indent == 1;
    layout.lineEndAfter = style->indent != 0;
    // The copy leaves a text node without content out.
    layout.acceptsTextWithoutContent = false;
    if (xsltNeedElemSpaceHandling(ctxt.get()))
        layout.dropsBlankText = [&rules](const xmlNode* n) { return rules.strips(n); };
    return layOutSimpleElement(source->children, declarationOf(style, "1.0"), layout, text);
}

}  // namespace velmora::xml

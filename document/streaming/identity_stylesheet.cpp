/*
 * Decides whether a stylesheet does nothing but copy its whole source, which lets the caller write
 * the result without running it. The question is put twice: the stylesheet's own tree is matched
 * node by node against a short list of accepted forms, and the compiled stylesheet is then checked
 * for its output settings and for anything beyond one template. Whatever neither check recognises
 * counts as no, which sends the caller back to libxslt. Nothing is modified or kept between calls.
 */
#include "document/streaming/identity_stylesheet.h"

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <initializer_list>
#include <vector>

#include "document/libxml_support.h"
#include "platform/xml_text.h"

namespace velmora::xml {

namespace {

using support::textOf;
using support::X;

// Matched by namespace URI, so the prefix the stylesheet chose for XSLT makes no difference.
bool isXslt(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, XSLT_NAMESPACE) &&
           xmlStrEqual(n->name, X(name));
}

// The element children of n; false when n holds anything else than them, comments and white
// space, or one of them declares a namespace.
bool elementChildren(const xmlNode* n, std::vector<const xmlNode*>& elements) {
    for (const xmlNode* c = n->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && c->nsDef)
            return false;
        // Text passes only when blank. A CDATA section or processing instruction falls through to
        // the comment test and fails there, even when it holds only white space.
        if (c->type == XML_ELEMENT_NODE)
            elements.push_back(c);
        else if (c->type == XML_TEXT_NODE ? !platform::isXmlBlank(textOf(c->content))
                                          : c->type != XML_COMMENT_NODE)
            return false;
    }
    return true;
}

bool isOneOf(const xmlChar* s, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (xmlStrEqual(s, X(name)))
            return true;
    return false;
}

// The attribute's value when it is a single piece of text, else nothing.
const xmlChar* plainValue(const xmlAttr* a) {
    // Null stands for a value in several nodes, such as one with an entity reference; both callers
    // take it as a mismatch.
    const xmlNode* v = a->children;
    return v && !v->next && v->type == XML_TEXT_NODE && v->content ? v->content : nullptr;
}

// Whether every attribute of n is one of the names, outside any namespace.
bool hasOnlyAttributes(const xmlNode* n, std::initializer_list<const char*> names) {
    // Only names are judged here, and an element without attributes passes. What the output
    // attributes say is judged on the compiled form.
    for (const xmlAttr* a = n->properties; a; a = a->next)
        if (a->ns || !isOneOf(a->name, names) || !plainValue(a))
            return false;
    return true;
}

// Whether n has exactly the one attribute, with one of the values.
bool hasOnlyAttribute(const xmlNode* n, const char* name,
                      std::initializer_list<const char*> values) {
    const xmlAttr* a = n->properties;
    return a && !a->next && !a->ns && xmlStrEqual(a->name, X(name)) && plainValue(a) &&
           isOneOf(plainValue(a), values);
}

bool isEmptyElement(const xmlNode* n) {
    std::vector<const xmlNode*> inside;
    return elementChildren(n, inside) && inside.empty();
}

// With match "/" the context is the document node, so the three accepted selects all copy the same
// nodes. A second attribute, such as a mode, or a second element in the body fails.
bool isCopyTemplate(const xmlNode* t) {
    std::vector<const xmlNode*> body;
    if (!hasOnlyAttribute(t, "match", {"/"}) || !elementChildren(t, body) || body.size() != 1)
        return false;
    const xmlNode* copy = body.front();
    return isXslt(copy, "copy-of") &&
           hasOnlyAttribute(copy, "select", {"node()", "/", "/node()"}) && isEmptyElement(copy);
}

bool isKnownTopLevel(const xmlNode* e, int& templates) {
    if (isXslt(e, "template")) {
        ++templates;
        return isCopyTemplate(e);
    }
    if (isXslt(e, "output"))
        return hasOnlyAttributes(
                   e, {"method", "version", "encoding", "indent", "omit-xml-declaration"}) &&
               isEmptyElement(e);
    // Accepted although they change the result, because the layout applies these rules itself.
    if (isXslt(e, "strip-space") || isXslt(e, "preserve-space"))
        return hasOnlyAttributes(e, {"elements"}) && isEmptyElement(e);
    return false;
}

bool declaresOnlyXslt(const xmlNode* root) {
    for (const xmlNs* ns = root->nsDef; ns; ns = ns->next)
        if (!xmlStrEqual(ns->href, XSLT_NAMESPACE))
            return false;
    return true;
}

bool isCopyDocument(const xmlDoc* d) {
    // A document type could bring in entities or default attributes that the checks below don't
    // expect.
    if (!d || d->intSubset || d->extSubset)
        return false;
    const xmlNode* root = xmlDocGetRootElement(d);
    if (!root || !(isXslt(root, "stylesheet") || isXslt(root, "transform")) ||
        !hasOnlyAttribute(root, "version", {"1.0"}) || !declaresOnlyXslt(root))
        return false;
    for (const xmlNode* c = d->children; c; c = c->next)
        if (c != root && c->type != XML_COMMENT_NODE)
            return false;
    std::vector<const xmlNode*> top;
    if (!elementChildren(root, top))
        return false;
    int templates = 0;
    for (const xmlNode* e : top)
        if (!isKnownTopLevel(e, templates))
            return false;
    // With no template the built-in rules would output bare text instead of a copy.
    return templates == 1;
}

// Nothing compiled beyond the one template, and output settings this program lays out itself.
bool hasPlainCompiledForm(const xsltStylesheet* s) {
    // The method must be spelled out, as XSLT otherwise chooses between xml and html by the
    // result's root element. In the numeric settings -1 means unset.
    bool plainOutput = s->method && xmlStrEqual(s->method, X("xml")) && !s->methodURI &&
                       (!s->version || xmlStrEqual(s->version, X("1.0"))) &&
                       support::isUtf8Name(s->encoding) && !s->doctypePublic && !s->doctypeSystem &&
                       s->standalone == -1 && !s->cdataSection && !s->mediaType &&
                       s->indent >= -1 && s->indent <= 1 && s->omitXmlDeclaration >= -1 &&
                       s->omitXmlDeclaration <= 1;
    bool oneTemplate = s->templates && !s->templates->next && !s->templates->name &&
                       !s->templates->mode && s->templates->match &&
                       xmlStrEqual(s->templates->match, X("/"));
    return plainOutput && oneTemplate && !s->parent && !s->imports && !s->docList &&
           !s->variables && !s->keys && !s->attributeSets && !s->nsAliases && s->errors == 0;
}

}  // namespace

bool isIdentityCopyStylesheet(const xmlDoc* stylesheetDoc, const xsltStylesheet* style) {
    return style && isCopyDocument(stylesheetDoc) && hasPlainCompiledForm(style);
}

}  // namespace velmora::xml

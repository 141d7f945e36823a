// Fuzz target: any text as the XML view, through the display step (format with pretty.xsl, then
// relabel). The view either keeps its text, relabelled, or shows the same document laid out:
// the same elements, attributes, comments and text; only white space may differ. Where the copy
// is laid out while the text is read, it is what libxslt writes for the same copy.
#include <libxml/tree.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "document/streaming/identity_copy.h"
#include "document/xml_document.h"
#include "formatting/display_step.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_codec.h"

namespace {

using velmora::fuzz::check;
using velmora::xml::Document;

// Without its white space: laying out drops blank text and adds some between elements, and a
// blank text beside a CDATA section merges with it.
std::string withoutWhiteSpace(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string_view chars(const xmlChar* s) {
    return s ? reinterpret_cast<const char*>(s) : "";
}

void append(std::string& out, std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) out += p;
}

// Elements with their attributes, comments and processing instructions as marks in document
// order, and the text run together: what laying out must not change.
void outline(const xmlNode* n, std::string& marks, std::string& text) {
    for (; n; n = n->next) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
                append(marks, {"<", chars(n->name)});
                for (const xmlAttr* a = n->properties; a; a = a->next) {
                    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
                    append(marks, {" ", chars(a->name), "=", chars(v)});
                    xmlFree(v);
                }
                marks += ">";
                outline(n->children, marks, text);
                marks += "</>";
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                text += withoutWhiteSpace(chars(n->content));
                break;
            case XML_COMMENT_NODE:
                append(marks, {"<!--", chars(n->content), "-->"});
                break;
            case XML_PI_NODE:
                append(marks, {"<?", chars(n->name), " ", chars(n->content), "?>"});
                break;
            default:
                break;
        }
    }
}

std::pair<std::string, std::string> outlineOf(const std::string& text, const char* which) {
    Document d;
    d.setPreserveWhiteSpace(true);
    check(bool(d.loadXML(text)), "a text formatted is not a document", which);
    std::pair<std::string, std::string> o;
    outline(d.raw()->children, o.first, o.second);
    return o;
}

void checkStreamedLayout(const std::string& text) {
    Document stylesheet;
    stylesheet.setPreserveWhiteSpace(true);
    stylesheet.load(std::string(VELMORA_PROGRAM_DIR) + "/pretty.xsl");
    velmora::xml::LaidOutCopy laid = velmora::xml::layOutIdentityCopy(stylesheet, text);
    if (laid.layout != velmora::xml::CopyLayout::Laid)
        return;
    const std::string& fast = laid.text;
    Document source;
    source.setPreserveWhiteSpace(true);
    check(bool(source.loadXML(text)), "laid out a text that is not a document");
    check(source.transformNode(stylesheet) == fast, "the layout differs from libxslt's", fast);
}

bool hasDocumentType(const std::string& text) {
    Document d;
    return d.loadXML(text) && d.raw()->intSubset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view holds decoded text, as when it is filled from a file.
    std::string text =
        velmora::platform::decodeText(std::string(reinterpret_cast<const char*>(data), size)).text;
    checkStreamedLayout(text);
    velmora::formatting::StringXmlView view(text);
    velmora::formatting::showFormattedXml(view, VELMORA_PROGRAM_DIR);
    std::string shown = view.text();
    if (shown == velmora::formatting::relabelDeclaration(text))
        return 0;
    check(outlineOf(text, "before") == outlineOf(shown, "after"), "laying out changed the document",
          shown);
    check(!hasDocumentType(text), "laying out dropped a document type declaration");
    return 0;
}

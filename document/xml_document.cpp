#include "document/xml_document.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "document/carriable_text.h"
#include "document/libxml_init.h"
#include "document/libxml_support.h"
#include "document/parse_verdict.h"
#include "document/parser_input.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/write_all.h"
#include "platform/xml_text.h"

namespace velmora::xml {

namespace {

using namespace support;

// Throws when an allocation failed since the watch began.
void checkMemory(const AllocationWatch& watch) {
    if (watch.starved())
        throw outOfMemory();
}

xmlDoc* newEmptyDoc() {
    xmlDoc* d = xmlNewDoc(X("1.0"));
    if (!d)
        throw outOfMemory();
    return d;
}

// A comment cannot hold "--" or end in "-", an instruction cannot hold "?>": saved with such a
// text, the document would not load again.
bool fitsNode(const xmlNode* n, std::string_view value) {
    if (n->type == XML_COMMENT_NODE)
        return value.find("--") == std::string_view::npos && !value.ends_with('-');
    if (n->type == XML_PI_NODE)
        return value.find("?>") == std::string_view::npos;
    return true;
}

using ParserContext = std::unique_ptr<xmlParserCtxt, Freer<xmlParserCtxt, xmlFreeParserCtxt>>;

struct Parsed {
    DocPtr doc;  // none when the input is not a document Velmora reads
    bool starved = false;
    Refusal refusal;  // when there is no document
};

// The parse as the SAX reader reads, so that both refuse alike: its errors noted, and a first
// entity declaration ends it.
struct Loading {
    ParseVerdict verdict;
    bool halted = false;
};

Loading& loadingOf(void* ctx) {
    return *static_cast<Loading*>(static_cast<xmlParserCtxt*>(ctx)->_private);
}

void noteError(void* ctx, xmlErrorPtr error) {
    Loading& l = loadingOf(ctx);
    if (error && !l.halted)
        l.verdict.note(*error);
}

void refuseEntities(void* ctx) {
    Loading& l = loadingOf(ctx);
    l.verdict.entityDeclared();
    l.halted = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}

void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    refuseEntities(ctx);
}

void onUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
    refuseEntities(ctx);
}

// The parse, running out of memory told apart from a bad input; file is the file read, none for
// a text.
Parsed parse(xmlInputReadCallback read, void* source, const FdSource* file, const char* encoding,
             int options) {
    AllocationWatch watch;
    ParserContext ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return {nullptr, true, {}};
    Loading loading;
    ctxt->_private = &loading;
    ctxt->sax->serror = noteError;
    ctxt->sax->entityDecl = onEntityDecl;
    ctxt->sax->unparsedEntityDecl = onUnparsedEntityDecl;
    Parsed parsed{
        DocPtr(xmlCtxtReadIO(ctxt.get(), read, nullptr, source, nullptr, encoding, options)),
        false,
        {}};
    parsed.starved = loading.verdict.starved(watch, *ctxt, parsed.doc != nullptr);
    std::optional<Refusal> refusal =
        loading.verdict.refusal(file ? file->headBytes() : std::string_view());
    if (refusal || !parsed.doc) {
        parsed.doc.reset();
        parsed.refusal =
            refusal ? std::move(*refusal) : Refusal{RefusalKind::NotWellFormed, "not well-formed"};
    }
    return parsed;
}

bool isBlankText(const xmlNode* n) {
    return n->type == XML_TEXT_NODE && platform::isXmlBlank(textOf(n->content));
}

// A text of white space only beside an element is no text, as the SAX reader leaves it out
// with blanks dropped; libxml2's own guess at blanks decides otherwise beside a comment.
void dropBlanksBesideElements(xmlNode* root) {
    std::vector<xmlNode*> elements{root};
    while (!elements.empty()) {
        xmlNode* e = elements.back();
        elements.pop_back();
        bool afterElement = false;
        for (xmlNode* c = e->children; c;) {
            xmlNode* next = c->next;
            bool isElement = c->type == XML_ELEMENT_NODE;
            bool beside = afterElement || (next && next->type == XML_ELEMENT_NODE);
            if (beside && isBlankText(c)) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            } else if (isElement) {
                elements.push_back(c);
            }
            afterElement = isElement;
            c = next;
        }
    }
}

}  // namespace

// ---- Node -----------------------------------------------------------------------------------

xmlNode* Node::require() const {
    if (!n_)
        throw Error(kErrNoNode, "The node does not exist");
    return n_;
}

std::string Node::text() const {
    AllocationWatch watch;
    XmlChars content(xmlNodeGetContent(require()));
    // A text that could not be built is not an empty one.
    checkMemory(watch);
    return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
}

bool Node::textEquals(std::string_view s) const {
    xmlNode* n = require();
    xmlNode* only = n->type == XML_ELEMENT_NODE ? n->children : nullptr;
    if (!n->children)
        return n->type == XML_ELEMENT_NODE ? s.empty() : text() == s;
    if (only && !only->next && only->type == XML_TEXT_NODE) {
        const char* c = reinterpret_cast<const char*>(only->content ? only->content : BAD_CAST "");
        return std::string_view(c) == s;
    }
    return text() == s;
}

void Node::text(std::string_view value) {
    xmlNode* n = require();
    requireCarriableText(value);
    if (n->type != XML_ELEMENT_NODE) {
        if (!fitsNode(n, value))
            throw Error(kErrBadText, "The text cannot stand in a comment or instruction");
        xmlNodeSetContentLen(n, reinterpret_cast<const xmlChar*>(value.data()),
                             static_cast<int>(value.size()));
        return;
    }
    xmlNode* old = n->children;
    n->children = n->last = nullptr;
    for (xmlNode* c = old; c; c = c->next) c->parent = nullptr;
    xmlFreeNodeList(old);
    if (value.empty())
        return;
    xmlNode* t = xmlNewDocTextLen(n->doc, reinterpret_cast<const xmlChar*>(value.data()),
                                  static_cast<int>(value.size()));
    if (!t)
        throw outOfMemory();
    xmlAddChild(n, t);
}

NodeList Node::childNodes() const {
    return NodeList::childrenOf(require());
}
Node Node::firstChild() const {
    return Node(require()->children);
}
Node Node::nextSibling() const {
    return Node(require()->next);
}
Node Node::previousSibling() const {
    return Node(require()->prev);
}
Node Node::lastChild() const {
    return Node(require()->last);
}
bool Node::isElement() const {
    return n_ && n_->type == XML_ELEMENT_NODE;
}

std::string Node::nodeName() const {
    xmlNode* n = require();
    if (n->type == XML_TEXT_NODE)
        return "#text";
    return n->name ? reinterpret_cast<const char*>(n->name) : "";
}

// ---- NodeList -------------------------------------------------------------------------------

NodeList NodeList::childrenOf(xmlNode* parent) {
    NodeList l;
    l.parent_ = parent;
    l.live_ = true;
    return l;
}

NodeList NodeList::of(std::vector<xmlNode*> nodes) {
    NodeList l;
    l.nodes_ = std::move(nodes);
    return l;
}

long NodeList::length() const {
    if (!live_)
        return static_cast<long>(nodes_.size());
    long n = 0;
    for (xmlNode* c = parent_->children; c; c = c->next) ++n;
    return n;
}

Node NodeList::item(long i) const {
    if (i < 0)
        return Node();
    if (!live_)
        return i < static_cast<long>(nodes_.size()) ? Node(nodes_[i]) : Node();
    xmlNode* c = parent_->children;
    while (c && i-- > 0) c = c->next;
    return Node(c);
}

// ---- Document -------------------------------------------------------------------------------

void Document::FreeDoc::operator()(xmlDoc* d) const {
    xmlFreeDoc(d);
}

Document::Document() {
    initLibraries();
    reset(newEmptyDoc());
}

Document::~Document() = default;

void Document::reset(xmlDoc* d) {
    doc_.reset(d);
}

NodeList Document::childNodes() const {
    return NodeList::childrenOf(reinterpret_cast<xmlNode*>(doc_.get()));
}
Node Document::firstChild() const {
    return Node(doc_->children);
}
Node Document::lastChild() const {
    return Node(doc_->last);
}
Node Document::documentElement() const {
    return Node(xmlDocGetRootElement(doc_.get()));
}

NodeList Document::selectNodes(std::string_view path) const {
    AllocationWatch watch;
    XPathContext ctx(xmlXPathNewContext(doc_.get()));
    if (!ctx)
        throw outOfMemory();
    ctx->node = reinterpret_cast<xmlNode*>(doc_.get());
    XPathObject result(xmlXPathEvalExpression(X(std::string(path).c_str()), ctx.get()));
    checkMemory(watch);
    if (!result)
        throw Error(kErrNoNode, "'" + std::string(path) + "' is not a valid path");
    std::vector<xmlNode*> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        nodes.assign(result->nodesetval->nodeTab,
                     result->nodesetval->nodeTab + result->nodesetval->nodeNr);
    }
    return NodeList::of(std::move(nodes));
}

LoadOutcome Document::adopt(xmlDoc* parsed, LoadOutcome outcome) {
    DocPtr owned(parsed);
    if (!owned || !xmlDocGetRootElement(owned.get())) {
        reset(newEmptyDoc());
        return outcome;
    }
    if (!preserveWhiteSpace_)
        dropBlanksBesideElements(xmlDocGetRootElement(owned.get()));
    reset(owned.release());
    return {Loaded::Yes, {}};
}

LoadOutcome Document::load(const std::string& path) {
    platform::UniqueFd fd;
    try {
        fd = platform::openForReading(path);
    } catch (const Error& e) {
        // A missing document holds no value; any other failure to open is one to report.
        if (e.number() == ENOENT || e.number() == ENOTDIR)
            return adopt(nullptr, {Loaded::Missing, {}});
        throw;
    }
    return loadFrom(fd.get(), path);
}

LoadOutcome Document::loadFrom(int fd, const std::string& path) {
    // Parsed straight from the file, so a large document is not held twice in memory.
    FdSource source{fd};
    Parsed parsed = parse(readFd, &source, &source, nullptr, kParseOptions);
    if (source.error)
        throw systemError(source.error, "Cannot read", path);
    if (parsed.starved)
        throw outOfMemory();
    return adopt(parsed.doc.release(), {Loaded::Refused, std::move(parsed.refusal)});
}

LoadOutcome Document::loadXML(std::string_view text) {
    // The text is already decoded: a declared encoding does not apply to it. It is read in
    // pieces, as a file is, so that it is not copied whole first.
    MemorySource source{text};
    Parsed parsed =
        parse(readMemory, &source, nullptr, "UTF-8", kParseOptions | XML_PARSE_IGNORE_ENC);
    if (parsed.starved)
        throw outOfMemory();
    return adopt(parsed.doc.release(), {Loaded::Refused, std::move(parsed.refusal)});
}

namespace {

// Where the serializer's output goes, and the first write error.
struct FdSink {
    int fd;
    int error = 0;
};

int writeToSink(void* context, const char* data, int len) {
    auto* sink = static_cast<FdSink*>(context);
    if (!platform::writeAll(sink->fd, std::string_view(data, static_cast<size_t>(len)))) {
        sink->error = errno;
        return -1;
    }
    return len;
}

int keepOpen(void*) {
    return 0;
}

}  // namespace

bool Document::writeTo(int fd) const {
    // An output cut short for want of memory is not saved.
    AllocationWatch watch;
    auto enoughMemory = [&] {
        if (!watch.starved())
            return true;
        errno = ENOMEM;
        return false;
    };
    FdSink sink{fd};
    xmlSaveCtxtPtr ctx = xmlSaveToIO(writeToSink, keepOpen, &sink, "UTF-8", XML_SAVE_AS_XML);
    if (!ctx) {
        errno = ENOMEM;
        return false;
    }
    long written = xmlSaveDoc(ctx, doc_.get());
    int closed = xmlSaveClose(ctx);
    if (sink.error)
        errno = sink.error;
    else if (written < 0 || closed < 0)
        errno = EIO;
    return sink.error == 0 && written >= 0 && closed >= 0 && enoughMemory();
}

void Document::save(const std::string& path, const platform::SaveOptions& options) const {
    // Streamed to the file, so a large document is not held twice in memory.
    platform::saveFileWith(
        path, [&](int fd) { return writeTo(fd); }, options);
}

std::string Document::transformNode(const Document& stylesheet) const {
    // Whatever failed for want of memory fails as that, not as a bad stylesheet or transform.
    AllocationWatch watch;
    try {
        std::string text = transformWith(stylesheet);
        checkMemory(watch);
        return text;
    } catch (const Error&) {
        checkMemory(watch);
        throw;
    }
}

std::string Document::transformWith(const Document& stylesheet) const {
    // Compiling takes the document over, so it gets a copy.
    DocPtr copy(xmlCopyDoc(stylesheet.doc_.get(), 1));
    if (!copy)
        throw outOfMemory();
    Stylesheet style(xsltParseStylesheetDoc(copy.get()));
    if (!style)
        throw Error(kErrTransform, "The stylesheet is not a valid XSLT stylesheet");
    static_cast<void>(copy.release());  // the stylesheet's now

    TransformContext ctx(xsltNewTransformContext(style.get(), doc_.get()));
    SecurityPrefs prefs(xsltNewSecurityPrefs());
    if (!ctx || !prefs)
        throw outOfMemory();
    for (xsltSecurityOption o :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs.get(), o, xsltSecurityForbid);
    if (xsltSetCtxtSecurityPrefs(prefs.get(), ctx.get()) != 0)
        throw outOfMemory();

    DocPtr result(
        xsltApplyStylesheetUser(style.get(), doc_.get(), nullptr, nullptr, nullptr, ctx.get()));
    if (!result || ctx->state != XSLT_STATE_OK)
        throw Error(kErrTransform, "The stylesheet could not be applied");
    xmlChar* out = nullptr;
    int len = 0;
    if (xsltSaveResultToString(&out, &len, result.get(), style.get()) != 0)
        throw Error(kErrTransform, "The transform output could not be written");
    XmlChars owned(out);
    std::string text;
    if (owned)
        text.assign(reinterpret_cast<const char*>(owned.get()), static_cast<size_t>(len));
    if (!platform::isValidUtf8(text))
        throw Error(kErrTransform, "The transform output is not UTF-8");
    return text;
}

}  // namespace velmora::xml

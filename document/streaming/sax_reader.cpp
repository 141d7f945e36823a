#include "document/streaming/sax_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "document/libxml_init.h"
#include "document/parser_input.h"
#include "platform/error.h"

namespace velmora::xml {

namespace {

using support::FdSource;
using support::MemorySource;
using support::readFd;
using support::readMemory;

// The parser tells ignorable blanks from text by looking at the open element's first and last
// child. Each open element has a stand-in of its own, whose children stand for the kinds of
// child the tree would have: so the parser decides as it decides for a tree.
xmlNode kTextChild = [] {
    xmlNode n{};
    n.type = XML_TEXT_NODE;
    return n;
}();
xmlNode kOtherChild = [] {
    xmlNode n{};
    n.type = XML_COMMENT_NODE;
    return n;
}();

struct Reading {
    explicit Reading(SaxHandler& h) : handler(h) {}
    SaxHandler& handler;
    // One stand-in per depth, kept for the next element there.
    std::vector<std::unique_ptr<xmlNode>> standIns;
    size_t depth = 0;
    size_t textRun = 0;  // bytes of the text or CDATA the last child gathers
    bool started = false;
    bool docType = false;
    bool outOfMemory = false;
};

xmlParserCtxt* contextOf(void* ctx) {
    return static_cast<xmlParserCtxt*>(ctx);
}
Reading& readingOf(void* ctx) {
    return *static_cast<Reading*>(contextOf(ctx)->_private);
}

std::string_view view(const xmlChar* s, int len) {
    return {reinterpret_cast<const char*>(s), static_cast<size_t>(len)};
}
std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Runs an event of the handler; a handler out of memory, or done, ends the read. An exception
// never crosses the parser.
template <typename Event>
void deliver(void* ctx, Event event) {
    Reading& r = readingOf(ctx);
    try {
        event(r.handler);
    } catch (const std::bad_alloc&) {
        r.outOfMemory = true;
    } catch (...) {
        r.outOfMemory = true;  // a handler throws nothing else; ending the read is safe
    }
    if (r.outOfMemory || r.handler.stopped())
        xmlStopParser(contextOf(ctx));
}

// A child other than text joins the open element.
xmlNode* openElement(Reading& r) {
    return r.depth ? r.standIns[r.depth - 1].get() : nullptr;
}

void addChild(Reading& r, const xmlNode* kind) {
    xmlNode* open = openElement(r);
    if (!open)
        return;
    xmlNode& parent = *open;
    if (!parent.children)
        parent.children = const_cast<xmlNode*>(kind);
    parent.last = const_cast<xmlNode*>(kind);
}

void onStartDocument(void* ctx) {
    xmlParserCtxt* ctxt = contextOf(ctx);
    Reading& r = readingOf(ctx);
    r.started = true;
    bool plain = ctxt->version && xmlStrEqual(ctxt->version, BAD_CAST "1.0") &&
                 ctxt->standalone != 0 && ctxt->standalone != 1;
    deliver(ctx, [&](SaxHandler& h) { h.startDocument(plain); });
}

void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    readingOf(ctx).docType = true;
    xmlStopParser(contextOf(ctx));
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                    int namespaces, const xmlChar**, int attributes, int, const xmlChar**) {
    xmlParserCtxt* ctxt = contextOf(ctx);
    Reading& r = readingOf(ctx);
    addChild(r, &kOtherChild);
    try {
        if (r.depth == r.standIns.size())
            r.standIns.push_back(std::make_unique<xmlNode>());
    } catch (const std::bad_alloc&) {
        r.outOfMemory = true;
        xmlStopParser(ctxt);
        return;
    }
    xmlNode* standIn = r.standIns[r.depth].get();
    standIn->type = XML_ELEMENT_NODE;
    standIn->name = localname;
    standIn->children = standIn->last = nullptr;
    // The same depth limit as for a tree.
    if (nodePush(ctxt, standIn) < 0)
        return;
    ++r.depth;
    r.textRun = 0;
    StartTag tag{view(localname), prefix != nullptr, uri != nullptr || namespaces > 0,
                 attributes > 0};
    deliver(ctx, [&](SaxHandler& h) { h.startElement(tag); });
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Reading& r = readingOf(ctx);
    nodePop(contextOf(ctx));
    if (r.depth)
        --r.depth;
    r.textRun = 0;
    deliver(ctx, [](SaxHandler& h) { h.endElement(); });
}

// Text or CDATA: joined to a last child of its kind, as the tree joins it, and refused past
// the length a tree's text node takes.
template <typename Event>
void onCharacters(void* ctx, const xmlNode* kind, int len, Event event) {
    Reading& r = readingOf(ctx);
    xmlNode* open = openElement(r);
    if (!open)
        return;
    xmlNode& parent = *open;
    bool joins = parent.last == kind;
    if (joins && r.textRun + static_cast<size_t>(len) > XML_MAX_TEXT_LENGTH) {
        r.outOfMemory = true;  // as the tree reports it
        xmlStopParser(contextOf(ctx));
        return;
    }
    r.textRun = joins ? r.textRun + static_cast<size_t>(len) : static_cast<size_t>(len);
    addChild(r, kind);
    deliver(ctx, event);
}

void onText(void* ctx, const xmlChar* ch, int len) {
    onCharacters(ctx, &kTextChild, len, [&](SaxHandler& h) { h.text(view(ch, len)); });
}

xmlNode kCdataChild = [] {
    xmlNode n{};
    n.type = XML_CDATA_SECTION_NODE;
    return n;
}();

void onCdata(void* ctx, const xmlChar* ch, int len) {
    onCharacters(ctx, &kCdataChild, len, [&](SaxHandler& h) { h.cdata(view(ch, len)); });
}

void onComment(void* ctx, const xmlChar* value) {
    Reading& r = readingOf(ctx);
    addChild(r, &kOtherChild);
    r.textRun = 0;
    deliver(ctx, [&](SaxHandler& h) { h.comment(view(value)); });
}

void onInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Reading& r = readingOf(ctx);
    addChild(r, &kOtherChild);
    r.textRun = 0;
    std::optional<std::string_view> content;
    if (data)
        content = view(data);
    deliver(ctx, [&](SaxHandler& h) { h.instruction(view(target), content); });
}

void onIgnorable(void*, const xmlChar*, int) {}

xmlSAXHandler handlerFor(Blanks blanks) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = onStartDocument;
    sax.internalSubset = onInternalSubset;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onText;
    // The parser drops blanks only when the two differ.
    sax.ignorableWhitespace = blanks == Blanks::Dropped ? onIgnorable : onText;
    sax.cdataBlock = onCdata;
    sax.comment = onComment;
    sax.processingInstruction = onInstruction;
    return sax;
}

struct FreeContext {
    void operator()(xmlParserCtxt* c) const {
        // The stand-ins are not the parser's to free.
        c->node = nullptr;
        c->nodeNr = 0;
        xmlFreeParserCtxt(c);
    }
};

// The options of a load of the document service, so that the parser reads alike.
int optionsFor(Blanks blanks) {
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
    return blanks == Blanks::Dropped ? options | XML_PARSE_NOBLANKS : options;
}

ReadOutcome read(xmlInputReadCallback input, void* source, const char* encoding, int extra,
                 SaxHandler& handler, Blanks blanks) {
    initLibraries();
    AllocationWatch watch;
    std::unique_ptr<xmlParserCtxt, FreeContext> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return ReadOutcome::OutOfMemory;
    xmlSAXHandler sax = handlerFor(blanks);
    *ctxt->sax = sax;
    Reading reading(handler);
    ctxt->_private = &reading;
    xmlCtxtReadIO(ctxt.get(), input, nullptr, source, nullptr, encoding,
                  optionsFor(blanks) | extra);
    const xmlError* last = xmlCtxtGetLastError(ctxt.get());
    bool starved = reading.outOfMemory || watch.starved() || ctxt->errNo == XML_ERR_NO_MEMORY ||
                   (last && last->code == XML_ERR_NO_MEMORY) ||
                   (!reading.started && ctxt->errNo == XML_ERR_OK);  // never set up
    if (starved)
        return ReadOutcome::OutOfMemory;
    if (reading.docType)
        return ReadOutcome::DocumentType;
    if (handler.stopped())
        return ReadOutcome::Stopped;
    return ctxt->wellFormed ? ReadOutcome::WellFormed : ReadOutcome::NotWellFormed;
}

}  // namespace

ReadOutcome readDocument(int fd, const std::string& path, SaxHandler& handler, Blanks blanks) {
    FdSource source{fd};
    ReadOutcome outcome = read(readFd, &source, nullptr, 0, handler, blanks);
    if (source.error)
        throw systemError(source.error, "Cannot read", path);
    return outcome;
}

ReadOutcome readText(std::string_view text, SaxHandler& handler, Blanks blanks) {
    MemorySource source{text};
    return read(readMemory, &source, "UTF-8", XML_PARSE_IGNORE_ENC, handler, blanks);
}

}  // namespace velmora::xml

#include "document/streaming/sax_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "document/declared_encoding.h"
#include "document/libxml_init.h"
#include "document/parse_verdict.h"
#include "document/parser_input.h"
#include "platform/error.h"
#include "platform/xml_text.h"

namespace velmora::xml {

namespace {

using support::FdSource;
using support::MemorySource;
using support::ParseVerdict;
using support::readFd;
using support::readMemory;

// The kind of an open element's last child, as the tree would hold it: text joins a text before
// it, CDATA a CDATA section, and a text of white space only is judged by the nodes beside it.
enum class Child : uint8_t { None, Element, Text, Cdata, Other };

struct Reading {
    Reading(SaxHandler& h, Blanks blanks, const FdSource* file)
        : handler(h), dropBlanks(blanks == Blanks::Dropped), source(file) {}
    SaxHandler& handler;
    bool dropBlanks;
    const FdSource* source;        // none for a text
    std::vector<Child> lastChild;  // of each open element
    size_t textRun = 0;            // bytes of the text or CDATA the last child gathers
    // The text read now while it is white space only, held until the node after it, or the end
    // of its element, tells whether it is text. Only the innermost element reads text.
    bool holding = false;
    Child beforeHeld = Child::None;
    std::string held;
    bool started = false;
    bool docType = false;
    bool outOfMemory = false;
    std::exception_ptr failure;  // the handler's own, thrown again once the parser is done
    // Stopped by the reader: what the parser says after that is no verdict on the document.
    bool halted = false;
    ParseVerdict verdict;
};

xmlParserCtxt* contextOf(void* ctx) {
    return static_cast<xmlParserCtxt*>(ctx);
}
Reading& readingOf(void* ctx) {
    return *static_cast<Reading*>(contextOf(ctx)->_private);
}

void halt(void* ctx) {
    readingOf(ctx).halted = true;
    xmlStopParser(contextOf(ctx));
}

std::string_view view(const xmlChar* s, int len) {
    return {reinterpret_cast<const char*>(s), static_cast<size_t>(len)};
}
std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Runs an event of the handler; a handler out of memory, failed or done ends the read. An
// exception never crosses the parser's C frames: it is kept and thrown after the parse.
template <typename Event>
void deliver(void* ctx, Event event) {
    Reading& r = readingOf(ctx);
    if (r.halted)
        return;
    try {
        event(r.handler);
    } catch (const std::bad_alloc&) {
        r.outOfMemory = true;
    } catch (...) {
        r.failure = std::current_exception();
    }
    if (r.outOfMemory || r.failure || r.handler.stopped())
        halt(ctx);
}

// The held text meets the node after it (next), or the end of its element (None).
void settle(void* ctx, Child next) {
    Reading& r = readingOf(ctx);
    if (!r.holding)
        return;
    r.holding = false;
    bool besideElement = r.beforeHeld == Child::Element || next == Child::Element;
    if (!besideElement && !r.held.empty())
        deliver(ctx, [&](SaxHandler& h) { h.text(r.held); });
    r.held.clear();
}

// A child other than text or CDATA joins the open element.
void addChild(Reading& r, Child kind) {
    if (!r.lastChild.empty())
        r.lastChild.back() = kind;
    r.textRun = 0;
}

void onStartDocument(void* ctx) {
    xmlParserCtxt* ctxt = contextOf(ctx);
    Reading& r = readingOf(ctx);
    r.started = true;
    if (r.source) {
        if (std::optional<Refusal> mark = byteOrderMarkRefusal(r.source->headBytes())) {
            r.verdict.refuse(std::move(*mark));
            return halt(ctx);
        }
    }
    bool plain = ctxt->version && xmlStrEqual(ctxt->version, BAD_CAST "1.0") &&
                 ctxt->standalone != 0 && ctxt->standalone != 1;
    deliver(ctx, [&](SaxHandler& h) { h.startDocument(plain); });
}

// A document type is read to its end, so that entity declarations in it are seen.
void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    readingOf(ctx).docType = true;
}

void onExternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    halt(ctx);
}

void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    readingOf(ctx).verdict.entityDeclared();
    halt(ctx);
}

void onUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
    readingOf(ctx).verdict.entityDeclared();
    halt(ctx);
}

void onError(void* ctx, xmlErrorPtr error) {
    Reading& r = readingOf(ctx);
    if (error && !r.halted)
        r.verdict.note(*error);
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                    int namespaces, const xmlChar**, int attributes, int, const xmlChar**) {
    Reading& r = readingOf(ctx);
    settle(ctx, Child::Element);
    addChild(r, Child::Element);
    try {
        r.lastChild.push_back(Child::None);
    } catch (const std::bad_alloc&) {
        r.outOfMemory = true;
        return halt(ctx);
    }
    StartTag tag{view(localname), prefix != nullptr, uri != nullptr || namespaces > 0,
                 attributes > 0};
    deliver(ctx, [&](SaxHandler& h) { h.startElement(tag); });
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Reading& r = readingOf(ctx);
    settle(ctx, Child::None);
    if (!r.lastChild.empty())
        r.lastChild.pop_back();
    r.textRun = 0;
    deliver(ctx, [](SaxHandler& h) { h.endElement(); });
}

// Text or CDATA joins a last child of its kind, as the tree joins it; past the length a tree's
// text node takes, the document is refused. False when it is.
bool gather(void* ctx, Child kind, int len) {
    Reading& r = readingOf(ctx);
    bool joins = r.lastChild.back() == kind;
    if (joins && r.textRun + static_cast<size_t>(len) > XML_MAX_TEXT_LENGTH) {
        r.verdict.textTooLong();
        halt(ctx);
        return false;
    }
    r.textRun = joins ? r.textRun + static_cast<size_t>(len) : static_cast<size_t>(len);
    r.lastChild.back() = kind;
    return true;
}

void onText(void* ctx, const xmlChar* ch, int len) {
    Reading& r = readingOf(ctx);
    if (r.lastChild.empty() || r.halted)
        return;
    Child before = r.lastChild.back();
    if (!gather(ctx, Child::Text, len))
        return;
    std::string_view piece = view(ch, len);
    if (r.dropBlanks) {
        if (before != Child::Text) {
            r.holding = true;
            r.beforeHeld = before;
        }
        if (r.holding && platform::isXmlBlank(piece)) {
            try {
                r.held.append(piece);
            } catch (const std::bad_alloc&) {
                r.outOfMemory = true;
                halt(ctx);
            }
            return;
        }
        if (r.holding) {
            // Not white space only after all: what was held is text.
            r.holding = false;
            if (!r.held.empty())
                deliver(ctx, [&](SaxHandler& h) { h.text(r.held); });
            r.held.clear();
        }
    }
    deliver(ctx, [&](SaxHandler& h) { h.text(piece); });
}

void onCdata(void* ctx, const xmlChar* ch, int len) {
    Reading& r = readingOf(ctx);
    if (r.lastChild.empty() || r.halted)
        return;
    settle(ctx, Child::Cdata);
    if (!gather(ctx, Child::Cdata, len))
        return;
    deliver(ctx, [&](SaxHandler& h) { h.cdata(view(ch, len)); });
}

void onComment(void* ctx, const xmlChar* value) {
    Reading& r = readingOf(ctx);
    settle(ctx, Child::Other);
    addChild(r, Child::Other);
    deliver(ctx, [&](SaxHandler& h) { h.comment(view(value)); });
}

void onInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Reading& r = readingOf(ctx);
    settle(ctx, Child::Other);
    addChild(r, Child::Other);
    std::optional<std::string_view> content;
    if (data)
        content = view(data);
    deliver(ctx, [&](SaxHandler& h) { h.instruction(view(target), content); });
}

xmlSAXHandler saxHandler() {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = onStartDocument;
    sax.internalSubset = onInternalSubset;
    sax.externalSubset = onExternalSubset;
    sax.entityDecl = onEntityDecl;
    sax.unparsedEntityDecl = onUnparsedEntityDecl;
    sax.serror = onError;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onText;
    // The same callback for both, so that the parser never guesses which white space is text.
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onCdata;
    sax.comment = onComment;
    sax.processingInstruction = onInstruction;
    return sax;
}

// A file read for a watcher: a stop asked ends the input, which the parser takes for an I/O
// failure; the read then says Stopped.
struct WatchedSource {
    FdSource file;
    platform::Progress progress;
    bool stopAsked = false;
};

int readWatched(void* context, char* buffer, int len) {
    auto* source = static_cast<WatchedSource*>(context);
    if (source->progress.stopRequested()) {
        source->stopAsked = true;
        return -1;
    }
    int n = readFd(&source->file, buffer, len);
    if (n > 0)
        source->progress.add(static_cast<uint64_t>(n));
    return n;
}

struct FreeContext {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

ReadOutcome read(xmlInputReadCallback input, void* source, const FdSource* file,
                 const char* encoding, int extra, SaxHandler& handler, Blanks blanks) {
    initLibraries();
    AllocationWatch watch;
    std::unique_ptr<xmlParserCtxt, FreeContext> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return {ReadEnd::OutOfMemory, {}};
    *ctxt->sax = saxHandler();
    Reading reading(handler, blanks, file);
    ctxt->_private = &reading;
    // No tree is built, but for a document type libxml2 may make a document of its own to hold
    // entity declarations.
    xmlFreeDoc(xmlCtxtReadIO(ctxt.get(), input, nullptr, source, nullptr, encoding,
                             support::kParseOptions | extra));
    if (reading.failure)
        std::rethrow_exception(reading.failure);
    if (reading.outOfMemory || reading.verdict.starved(watch, *ctxt, reading.started))
        return {ReadEnd::OutOfMemory, {}};
    if (std::optional<Refusal> refusal =
            reading.verdict.refusal(file ? file->headBytes() : std::string_view()))
        return {ReadEnd::Refused, std::move(*refusal)};
    if (reading.docType)
        return {ReadEnd::DocumentType, {}};
    if (handler.stopped())
        return {ReadEnd::Stopped, {}};
    if (!ctxt->wellFormed)
        return {ReadEnd::Refused, {RefusalKind::NotWellFormed, "not well-formed"}};
    return {ReadEnd::WellFormed, {}};
}

}  // namespace

ReadOutcome readDocument(int fd, const std::string& path, SaxHandler& handler, Blanks blanks,
                         platform::Progress progress) {
    WatchedSource source{{fd}, progress};
    ReadOutcome outcome = read(readWatched, &source, &source.file, nullptr, 0, handler, blanks);
    if (source.stopAsked)
        return {ReadEnd::Stopped, {}};
    if (source.file.error)
        throw systemError(source.file.error, "Cannot read", path);
    return outcome;
}

ReadOutcome readText(std::string_view text, SaxHandler& handler, Blanks blanks) {
    MemorySource source{text};
    return read(readMemory, &source, nullptr, "UTF-8", XML_PARSE_IGNORE_ENC, handler, blanks);
}

namespace {

// A text source behind the parser's C frames, which no exception crosses.
struct PulledText {
    TextSource& source;
    std::exception_ptr failure;
};

int readPulled(void* context, char* buffer, int len) {
    auto* pulled = static_cast<PulledText*>(context);
    if (pulled->failure)
        return -1;
    try {
        std::optional<size_t> n = pulled->source.read(buffer, static_cast<size_t>(len));
        return n ? static_cast<int>(*n) : -1;
    } catch (...) {
        pulled->failure = std::current_exception();
        return -1;
    }
}

}  // namespace

ReadOutcome readText(TextSource& text, SaxHandler& handler, Blanks blanks) {
    PulledText pulled{text, {}};
    ReadOutcome outcome =
        read(readPulled, &pulled, nullptr, "UTF-8", XML_PARSE_IGNORE_ENC, handler, blanks);
    if (pulled.failure)
        std::rethrow_exception(pulled.failure);
    return outcome;
}

}  // namespace velmora::xml

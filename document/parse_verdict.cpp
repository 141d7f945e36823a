#include "document/parse_verdict.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <string>

#include "document/declared_encoding.h"

namespace velmora::xml::support {

namespace {

// The message on one line, without the line end libxml2 gives it.
std::string oneLine(const char* message) {
    std::string line = message ? message : "";
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

Refusal longerThan(const char* what, size_t limit) {
    return {RefusalKind::TooLong,
            std::string(what) + " longer than " + std::to_string(limit) + " bytes"};
}

// A fatal error as a refusal: the limits the parser holds to by their names, anything else
// as libxml2 says it.
Refusal refusalOf(const xmlError& e) {
    std::string message = oneLine(e.message);
    auto says = [&](const char* s) { return message.find(s) != std::string::npos; };
    switch (e.code) {
        case XML_ERR_INTERNAL_ERROR:
            if (says("Excessive depth"))
                return {RefusalKind::TooDeep, "an element nested more than " +
                                                  std::to_string(xmlParserMaxDepth) +
                                                  " levels inside the root"};
            if (says("Huge input lookup"))
                return longerThan("markup", XML_MAX_LOOKUP_LIMIT);
            break;
        case XML_ERR_NAME_TOO_LONG:
            return longerThan("a name", XML_MAX_NAME_LENGTH);
        case XML_ERR_COMMENT_NOT_FINISHED:
            if (says("too big"))
                return longerThan("a comment", XML_MAX_TEXT_LENGTH);
            break;
        case XML_ERR_PI_NOT_FINISHED:
            if (says("too big"))
                return longerThan("a processing instruction", XML_MAX_TEXT_LENGTH);
            break;
        case XML_ERR_CDATA_NOT_FINISHED:
            if (says("too big"))
                return longerThan("a CDATA section", XML_MAX_TEXT_LENGTH);
            break;
        case XML_ERR_ATTRIBUTE_NOT_FINISHED:
            if (says("too long"))
                return longerThan("an attribute value", XML_MAX_TEXT_LENGTH);
            break;
        default:
            break;
    }
    return {RefusalKind::NotWellFormed,
            "not well-formed: line " + std::to_string(e.line) + ": " + message};
}

}  // namespace

void ParseVerdict::note(const xmlError& error) {
    if (error.code == XML_ERR_NO_MEMORY) {
        // The tree's text nodes are held to a length, which the tree builder reports as memory.
        if (oneLine(error.message).find("huge text node") != std::string::npos)
            textTooLong();
        else
            outOfMemory_ = true;
        return;
    }
    if (error.level == XML_ERR_FATAL && !first_)
        first_ = refusalOf(error);
}

void ParseVerdict::refuse(Refusal refusal) {
    if (!first_)
        first_ = std::move(refusal);
}

void ParseVerdict::entityDeclared() {
    refuse({RefusalKind::EntityDeclarations, "it declares entities"});
}

void ParseVerdict::textTooLong() {
    refuse(longerThan("a text", XML_MAX_TEXT_LENGTH));
}

std::optional<Refusal> ParseVerdict::refusal(std::string_view head) const {
    // The mark comes first in the file, and may be why the parser failed.
    if (std::optional<Refusal> mark = byteOrderMarkRefusal(head))
        return mark;
    return first_;
}

}  // namespace velmora::xml::support

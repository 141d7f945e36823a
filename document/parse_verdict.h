// The verdict on one parse of a document, shared by the SAX reader and the tree loader so that
// both refuse the same documents for the same reason: what libxml2 reported as it read, the
// limits it met, and what the head of the file says of its encoding.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <optional>
#include <string_view>

#include "document/libxml_init.h"
#include "document/refusal.h"

namespace velmora::xml::support {

// What the SAX reader and the tree both parse with, so that the parser reads alike; blanks are
// never left to the parser's guess.
inline constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

class ParseVerdict {
  public:
    // An error as the parser reports it to its structured error handler.
    void note(const xmlError& error);
    // Found by the reader itself; the first refusal in document order is the reason.
    void refuse(Refusal refusal);
    void entityDeclared();
    void textTooLong();

    bool refused() const { return first_.has_value(); }
    // Whether the parse ran out of memory, also where libxml2 gives up without saying why: a
    // block the allocator could not give since the watch began, libxml2's word (other than for a
    // limit it reports so), or a parse that never began (begun false) and names no error, as its
    // input was never set up.
    bool starved(const AllocationWatch& watch, const xmlParserCtxt& ctxt, bool begun) const {
        return watch.starved() || outOfMemory_ || (!begun && ctxt.errNo == XML_ERR_OK);
    }

    // The reason to refuse the document, as far as the parse and the head tell: nothing when
    // neither found one. head is the file's first bytes, empty for a text already decoded.
    std::optional<Refusal> refusal(std::string_view head) const;

  private:
    std::optional<Refusal> first_;
    bool outOfMemory_ = false;
};

}  // namespace velmora::xml::support

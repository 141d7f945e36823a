// The verdict on one parse of a document, shared by the SAX reader and the tree loader so that
// both refuse the same documents for the same reason: what libxml2 reported as it read, the
// limits it met, and what the head of the file says of its encoding.
#pragma once

#include <libxml/xmlerror.h>

#include <optional>
#include <string_view>

#include "document/refusal.h"

namespace velmora::xml::support {

class ParseVerdict {
  public:
    // An error as the parser reports it to its structured error handler.
    void note(const xmlError& error);
    // Found by the reader itself; the first refusal in document order is the reason.
    void refuse(Refusal refusal);
    void entityDeclared();
    void textTooLong();

    bool refused() const { return first_.has_value(); }
    // Whether libxml2 said memory ran out, other than for a limit it reports so.
    bool saidOutOfMemory() const { return outOfMemory_; }

    // The reason to refuse the document, as far as the parse and the head tell: nothing when
    // neither found one. head is the file's first bytes, empty for a text already decoded.
    std::optional<Refusal> refusal(std::string_view head) const;

  private:
    std::optional<Refusal> first_;
    bool outOfMemory_ = false;
};

}  // namespace velmora::xml::support

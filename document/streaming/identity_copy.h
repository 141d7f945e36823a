// The output of a stylesheet that only copies the whole document, laid out while the source text
// is read: neither the source tree nor the result tree libxslt would build is made.
// Speed device: writes what libxslt writes for the shipped pretty.xsl, byte for byte; tested by
// tests/document/identity_copy_test.cpp and the display_step fuzz target against libxslt.
#pragma once

#include <string>
#include <string_view>

#include "document/refusal.h"
#include "document/streaming/sax_reader.h"
#include "document/xml_document.h"

namespace velmora::xml {

enum class CopyLayout {
    Laid,
    Refused,       // not a document Velmora reads: nothing to show
    DocumentType,  // a document type declaration, which the layout would drop
    NeedsLibxslt,  // another stylesheet, or a source of more than elements and text
};

struct LaidOutCopy {
    CopyLayout layout = CopyLayout::Laid;
    std::string text;  // when Laid, by the layout of a whole text
    Refusal refusal;   // when Refused
};

// A source text read once or, where text lies beside elements, three times, each read from its
// start.
class CopySource : public TextSource {
  public:
    virtual void rewind() = 0;
};

// Where a streamed layout goes, in pieces. After restart() the output begins again: what it was
// given before is void.
class CopyOutput {
  public:
    virtual ~CopyOutput() = default;
    virtual void append(std::string_view piece) = 0;
    virtual void restart() = 0;
};

// The output xsltSaveResultToString would give for the stylesheet applied to the source text
// (UTF-8, its declared encoding not applied), when the stylesheet is such a copy with output
// settings laid out here and the source holds one root element of elements and text. Running
// out of memory throws Error.
LaidOutCopy layOutIdentityCopy(const Document& stylesheet, std::string_view source);

// The same layout streamed: the source read in pieces and the output handed on in pieces as it
// is made, in memory of the depth of the document and one bit per element at most. Unless it is
// Laid, what out was given is void. The source's failures are thrown on.
LaidOutCopy layOutIdentityCopy(const Document& stylesheet, CopySource& source, CopyOutput& out);

}  // namespace velmora::xml

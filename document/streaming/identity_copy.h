// The output of a stylesheet that only copies the whole document, laid out while the source text
// is read: neither the source tree nor the result tree libxslt would build is made.
// Speed device: writes what libxslt writes for the shipped pretty.xsl, byte for byte; tested by
// tests/document/identity_copy_test.cpp and the display_step fuzz target against libxslt.
#pragma once

#include <string>
#include <string_view>

#include "document/refusal.h"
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
    std::string text;  // when Laid
    Refusal refusal;   // when Refused
};

// The output xsltSaveResultToString would give for the stylesheet applied to the source text
// (UTF-8, its declared encoding not applied), when the stylesheet is such a copy with output
// settings laid out here and the source holds one root element of elements and text. Running
// out of memory throws Error.
LaidOutCopy layOutIdentityCopy(const Document& stylesheet, std::string_view source);

}  // namespace velmora::xml

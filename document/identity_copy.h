// The output of a stylesheet that only copies the whole document, laid out straight from the
// source tree: the result tree libxslt would build, copy for copy, is never made.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <string>

namespace velmora::xml {

// The output xsltSaveResultToString would give for the compiled stylesheet (made from
// stylesheetDoc) applied to source, when the stylesheet is exactly such a copy with output
// settings laid out here, and source holds one root element of elements and text. False, with
// text untouched, for anything else, which libxslt then transforms itself.
bool layOutIdentityCopy(xsltStylesheet* style, const xmlDoc* stylesheetDoc, const xmlDoc* source,
                        std::string& text);

}  // namespace velmora::xml

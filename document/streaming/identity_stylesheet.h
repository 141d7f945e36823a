// Recognises a stylesheet that does nothing but copy the whole document, so that its output can
// be laid out without running it. The test is strict: any element, attribute or setting beyond
// the few known here makes it fail.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

namespace velmora::xml {

// Whether the stylesheet document holds one template matching "/" whose only instruction is
// xsl:copy-of of "node()", "/" or "/node()", besides only xsl:output, xsl:strip-space and
// xsl:preserve-space, and its compiled form (style) writes UTF-8 XML version 1.0 with nothing but
// indentation and the declaration set.
bool isIdentityCopyStylesheet(const xmlDoc* stylesheetDoc, const xsltStylesheet* style);

}  // namespace velmora::xml

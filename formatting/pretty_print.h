// Laying the XML view's text out for reading, through the stylesheet "pretty.xsl" of the
// program's directory.
#pragma once

#include <string>

#include "formatting/xml_view.h"

namespace modMain {

inline constexpr const char* kPrettyStylesheet = "pretty.xsl";

// Transforms xmlText with programDir/pretty.xsl and puts the output into the view when it is
// longer than 50 UTF-16 code units. Never fails: on any failure the view keeps its text, and so
// it does for a text with a document type declaration, which the layout would drop.
void Pretty_Print_XML(const std::string& xmlText, XmlView& view, const std::string& programDir);

// Pretty_Print_XML of the view's own text, which the view lends rather than copies.
void Pretty_Print_View(XmlView& view, const std::string& programDir);

}  // namespace modMain

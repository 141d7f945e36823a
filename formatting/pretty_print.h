// Laying the XML view's text out for reading, through the stylesheet "pretty.xsl" of the
// program's directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "document/refusal.h"
#include "formatting/xml_view.h"

namespace velmora::formatting {

inline constexpr const char* kPrettyStylesheet = "pretty.xsl";

// What became of the view: laid out, kept as it was, kept as a text that is no document Velmora
// reads, or kept because memory ran out; a caller may want to report the last two although
// nothing else is.
enum class PrettyPrintOutcome { Shown, Kept, Refused, OutOfMemory };

struct PrettyPrinted {
    PrettyPrintOutcome outcome = PrettyPrintOutcome::Kept;
    xml::Refusal refusal;  // when Refused: why
};

// Whether an output is long enough to be put into the view: more than 50 UTF-16 code units.
bool isShown(std::string_view output);
// An output longer than this many bytes is shown, whatever its characters.
inline constexpr size_t kSurelyShownBytes = 150;

// Transforms xmlText with programDir/pretty.xsl and puts the output into the view when it is
// longer than 50 UTF-16 code units. Never fails: on any failure the view keeps its text, and so
// it does for a text with a document type declaration, which the layout would drop.
PrettyPrinted Pretty_Print_XML(const std::string& xmlText, XmlView& view,
                               const std::string& programDir);

// Pretty_Print_XML of the view's own text, which the view lends rather than copies.
PrettyPrinted prettyPrintView(XmlView& view, const std::string& programDir);

}  // namespace velmora::formatting

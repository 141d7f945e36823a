#include "formatting/pretty_print.h"

#include <libxml/tree.h>

#include <optional>

#include "document/xml_document.h"
#include "platform/text_codec.h"

namespace modMain {

namespace {

// An output of this many UTF-16 code units or fewer is not shown.
constexpr size_t kLongestOutputLeftOut = 50;

// The transform output; nothing when the text is not a document. A failure throws.
std::optional<std::string> transform(const std::string& xmlText, const std::string& programDir) {
    velmora::xml::Document source;
    velmora::xml::Document stylesheet;
    source.setValidateOnParse(false);
    stylesheet.setValidateOnParse(false);
    source.setAsync(false);
    source.setPreserveWhiteSpace(true);
    stylesheet.setAsync(false);
    stylesheet.setPreserveWhiteSpace(true);
    // An empty document would be transformed all the same, so a text that did not load ends it.
    if (!source.loadXML(xmlText))
        return std::nullopt;
    // The layout would drop a document type declaration, and the view would lose it.
    if (source.raw()->intSubset)
        return std::nullopt;
    // A stylesheet that did not load is empty, and the transform refuses it.
    stylesheet.load(programDir + "/" + kPrettyStylesheet);
    return source.transformNode(stylesheet);
}

}  // namespace

void Pretty_Print_XML(const std::string& xmlText, XmlView& view, const std::string& programDir) {
    try {
        std::optional<std::string> output = transform(xmlText, programDir);
        if (output && velmora::platform::utf16Length(*output) > kLongestOutputLeftOut)
            view.setText(std::move(*output));
    } catch (...) {
        // The view keeps the text the caller put there.
    }
}

}  // namespace modMain

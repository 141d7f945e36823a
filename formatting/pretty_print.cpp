#include "formatting/pretty_print.h"

#include <libxml/tree.h>

#include <functional>
#include <new>
#include <optional>

#include "document/streaming/identity_copy.h"
#include "document/xml_document.h"
#include "platform/error.h"
#include "platform/text_codec.h"

namespace velmora::formatting {

namespace {

using velmora::xml::Document;

// An output of this many UTF-16 code units or fewer is not shown.
constexpr size_t kLongestOutputLeftOut = 50;

// Valid UTF-8 takes at most three bytes for each UTF-16 code unit, so a long output is known to
// be shown without counting it.
bool isShown(const std::string& output) {
    return output.size() > 3 * kLongestOutputLeftOut ||
           velmora::platform::utf16Length(output) > kLongestOutputLeftOut;
}

// The transform output of xmlText, loaded into source unless the stylesheet only copies it;
// nothing when the text is not a document. A failure throws.
std::optional<std::string> transform(Document& source, const std::string& xmlText,
                                     const std::string& programDir) {
    Document stylesheet;
    source.setValidateOnParse(false);
    stylesheet.setValidateOnParse(false);
    source.setAsync(false);
    source.setPreserveWhiteSpace(true);
    stylesheet.setAsync(false);
    stylesheet.setPreserveWhiteSpace(true);
    // A stylesheet that did not load is empty, and the transform refuses it.
    stylesheet.load(programDir + "/" + kPrettyStylesheet);
    // A copy of the whole document is laid out while the text is read, without a tree; the
    // layout would drop a document type declaration, and the view would lose it.
    std::string laidOut;
    switch (velmora::xml::layOutIdentityCopy(stylesheet, xmlText, laidOut)) {
        case velmora::xml::CopyLayout::Laid:
            return laidOut;
        case velmora::xml::CopyLayout::NotADocument:
            return std::nullopt;
        case velmora::xml::CopyLayout::NeedsLibxslt:
            break;
    }
    // An empty document would be transformed all the same, so a text that did not load ends it.
    if (!source.loadXML(xmlText))
        return std::nullopt;
    if (source.raw()->intSubset)
        return std::nullopt;
    return source.transformNode(stylesheet);
}

using Transform = std::function<std::optional<std::string>(Document& source)>;

PrettyPrintOutcome showTransformed(XmlView& view, const Transform& run) {
    // The source tree is freed last, after the view has let its old text go: its millions of
    // small blocks, freed before a large one, would have the allocator sort them all at once.
    std::optional<Document> source;
    try {
        source.emplace();
        std::optional<std::string> output = run(*source);
        if (!output || !isShown(*output))
            return PrettyPrintOutcome::Kept;
        view.setText(std::move(*output));
        return PrettyPrintOutcome::Shown;
    } catch (const velmora::Error& e) {
        return e.number() == velmora::kErrOutOfMemory ? PrettyPrintOutcome::OutOfMemory
                                                      : PrettyPrintOutcome::Kept;
    } catch (const std::bad_alloc&) {
        return PrettyPrintOutcome::OutOfMemory;
    } catch (...) {
        // The view keeps the text the caller put there.
        return PrettyPrintOutcome::Kept;
    }
}

}  // namespace

PrettyPrintOutcome Pretty_Print_XML(const std::string& xmlText, XmlView& view,
                                    const std::string& programDir) {
    return showTransformed(
        view, [&](Document& source) { return transform(source, xmlText, programDir); });
}

PrettyPrintOutcome prettyPrintView(XmlView& view, const std::string& programDir) {
    return showTransformed(view, [&](Document& source) {
        std::optional<std::string> output;
        view.readText(
            [&](const std::string& text) { output = transform(source, text, programDir); });
        return output;
    });
}

}  // namespace velmora::formatting

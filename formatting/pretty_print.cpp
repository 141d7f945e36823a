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

// What a transform leaves to show: its output, or nothing, and why when the text is no
// document Velmora reads.
struct Transformed {
    std::optional<std::string> output;
    std::optional<velmora::xml::Refusal> refusal;
};

// The transform output of xmlText, loaded into source unless the stylesheet only copies it.
// A failure throws.
Transformed transform(Document& source, const std::string& xmlText, const std::string& programDir) {
    Document stylesheet;
    source.setPreserveWhiteSpace(true);
    stylesheet.setPreserveWhiteSpace(true);
    // A stylesheet that did not load is empty, and the transform refuses it.
    stylesheet.load(programDir + "/" + kPrettyStylesheet);
    // A copy of the whole document is laid out while the text is read, without a tree; the
    // layout would drop a document type declaration, and the view would lose it.
    velmora::xml::LaidOutCopy laid = velmora::xml::layOutIdentityCopy(stylesheet, xmlText);
    switch (laid.layout) {
        case velmora::xml::CopyLayout::Laid:
            return {std::move(laid.text), {}};
        case velmora::xml::CopyLayout::Refused:
            return {std::nullopt, std::move(laid.refusal)};
        case velmora::xml::CopyLayout::DocumentType:
            // The read stopped there: only the tree tells whether the rest is a document.
        case velmora::xml::CopyLayout::NeedsLibxslt:
            break;
    }
    // An empty document would be transformed all the same, so a text that did not load ends it.
    velmora::xml::LoadOutcome loaded = source.loadXML(xmlText);
    if (!loaded)
        return {std::nullopt, std::move(loaded.refusal)};
    if (source.raw()->intSubset)
        return {std::nullopt, {}};
    return {source.transformNode(stylesheet), {}};
}

using Transform = std::function<Transformed(Document& source)>;

PrettyPrinted showTransformed(XmlView& view, const Transform& run) {
    // The source tree is freed last, after the view has let its old text go: its millions of
    // small blocks, freed before a large one, would have the allocator sort them all at once.
    std::optional<Document> source;
    try {
        source.emplace();
        Transformed transformed = run(*source);
        if (transformed.refusal)
            return {PrettyPrintOutcome::Refused, std::move(*transformed.refusal)};
        if (!transformed.output || !isShown(*transformed.output))
            return {PrettyPrintOutcome::Kept, {}};
        view.setText(std::move(*transformed.output));
        return {PrettyPrintOutcome::Shown, {}};
    } catch (const velmora::Error& e) {
        return {e.number() == velmora::kErrOutOfMemory ? PrettyPrintOutcome::OutOfMemory
                                                       : PrettyPrintOutcome::Kept,
                {}};
    } catch (const std::bad_alloc&) {
        return {PrettyPrintOutcome::OutOfMemory, {}};
    } catch (...) {
        // The view keeps the text the caller put there.
        return {PrettyPrintOutcome::Kept, {}};
    }
}

}  // namespace

// An output of this many UTF-16 code units or fewer is not shown. Valid UTF-8 takes at most three
// bytes for each UTF-16 code unit, so a long output is known to be shown without counting it.
constexpr size_t kLongestOutputLeftOut = 50;
static_assert(kSurelyShownBytes == 3 * kLongestOutputLeftOut);

bool isShown(std::string_view output) {
    return output.size() > kSurelyShownBytes ||
           velmora::platform::utf16Length(output) > kLongestOutputLeftOut;
}

PrettyPrinted Pretty_Print_XML(const std::string& xmlText, XmlView& view,
                               const std::string& programDir) {
    return showTransformed(
        view, [&](Document& source) { return transform(source, xmlText, programDir); });
}

PrettyPrinted prettyPrintView(XmlView& view, const std::string& programDir) {
    return showTransformed(view, [&](Document& source) {
        Transformed output;
        view.readText(
            [&](const std::string& text) { output = transform(source, text, programDir); });
        return output;
    });
}

}  // namespace velmora::formatting

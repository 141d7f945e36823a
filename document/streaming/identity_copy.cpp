#include "document/streaming/identity_copy.h"

#include <libxml/tree.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/libxml_support.h"
#include "document/streaming/identity_stylesheet.h"
#include "document/streaming/sax_reader.h"
#include "platform/error.h"
#include "platform/xml_text.h"

namespace velmora::xml {

namespace {

using namespace support;

// The stylesheet's strip-space and preserve-space rules, as libxslt applies them to the source
// before it runs: whether an element loses its children of white space only. Asked once per
// element name of a read, as the parser interns names and they are few.
class SpaceRules {
  public:
    explicit SpaceRules(xsltTransformContext* ctxt)
        : ctxt_(ctxt), any_(ctxt && xsltNeedElemSpaceHandling(ctxt)) {}

    bool strips(std::string_view name) {
        if (!any_)
            return false;
        for (const auto& [known, strips] : known_)
            if (known == name.data())
                return strips;
        std::string copy(name);
        xmlNode element{};
        element.type = XML_ELEMENT_NODE;
        element.name = BAD_CAST copy.c_str();
        bool strips = xsltFindElemSpaceHandling(ctxt_, &element) != 0;
        if (known_.size() < kNamesKept)
            known_.emplace_back(name.data(), strips);
        return strips;
    }
    void forget() { known_.clear(); }

  private:
    static constexpr size_t kNamesKept = 64;
    xsltTransformContext* ctxt_;
    bool any_;
    std::vector<std::pair<const char*, bool>> known_;
};

// Text read in pieces up to the next other node: kept, or dropped where the element strips
// blank text and it is blank.
struct TextRun {
    bool open = false;
    bool blank = true;
};

// A read that finds the elements keeping text; stops at anything but elements and text.
class Survey : public SaxHandler {
  public:
    explicit Survey(SpaceRules& rules) : rules_(rules) {}
    // Of each element, whether the layout keeps a text among its children.
    std::vector<bool> kept;
    bool simple = true;

    void startElement(const StartTag& tag) override {
        if (tag.prefixed || tag.namespaced || tag.attributes)
            return notSimple();
        if (!open_.empty())
            closeRun();
        open_.push_back({kept.size(), rules_.strips(tag.name), {}});
        kept.push_back(false);
    }
    void endElement() override {
        closeRun();
        open_.pop_back();
    }
    void text(std::string_view piece) override {
        TextRun& run = open_.back().run;
        run.open = true;
        run.blank = run.blank && platform::isXmlBlank(piece);
    }
    void cdata(std::string_view) override { notSimple(); }
    void comment(std::string_view) override { notSimple(); }
    void instruction(std::string_view, std::optional<std::string_view>) override { notSimple(); }

  private:
    struct Open {
        size_t index;
        bool strips;
        TextRun run;
    };
    void notSimple() {
        simple = false;
        stop();
    }
    void closeRun() {
        TextRun& run = open_.back().run;
        if (run.open && !(run.blank && open_.back().strips))
            kept[open_.back().index] = true;
        run = {};
    }
    SpaceRules& rules_;
    std::vector<Open> open_;
};

// A line end and the indentation of the next line, as libxml2 lays it out: two spaces a level
// up to thirty levels. It goes only inside elements that hold no text, so no text gains space.
std::string_view lineBreak(size_t level) {
    static constexpr std::string_view kBreak =
        "\n                                                            ";
    static_assert(kBreak.size() == 61);
    return kBreak.substr(0, 1 + 2 * std::min<size_t>(level, 30));
}

// The layout, element by element, written as the text is read. Without a survey it takes an
// element whose first child kept is an element to hold no text, and gives up (mispredicted) on
// meeting text there after all; with one it knows.
class Writer : public SaxHandler {
  public:
    Writer(const std::vector<bool>* kept, SpaceRules& rules, bool indented, std::string& out,
           CopyOutput& output)
        : kept_(kept), rules_(rules), indented_(indented), out_(out), output_(output) {}

    bool mispredicted() const { return mispredicted_; }

    void startElement(const StartTag& tag) override {
        if (tag.prefixed || tag.namespaced || tag.attributes)
            return stop();
        bool format = indented_;
        size_t level = 0;
        if (depth_ > 0) {
            closeRun();
            keep(false);
            Open& parent = open_[depth_ - 1];
            format = parent.inner;
            level = depth_;
            if (parent.inner)
                out_ += lineBreak(level);
        }
        if (depth_ == open_.size())
            open_.emplace_back();
        Open& e = open_[depth_++];
        e.name = tag.name;
        e.format = format;
        e.anyKept = false;
        e.strips = rules_.strips(tag.name);
        e.run = {};
        e.held.clear();
        e.decided = kept_ != nullptr;
        if (kept_) {
            bool keepsText = (*kept_)[next_++];
            e.inner = format && !keepsText;
        }
        out_ += '<';
        out_ += tag.name;
    }
    void endElement() override {
        closeRun();
        Open& e = open_[--depth_];
        if (!e.anyKept) {
            out_ += "/>";
        } else {
            if (e.inner)
                out_ += lineBreak(depth_);
            out_ += "</";
            out_ += e.name;
            out_ += '>';
        }
        handOn();
    }
    // Blank text that the element may drop waits until the run shows whether it is all blank.
    void text(std::string_view piece) override {
        Open& e = open_[depth_ - 1];
        TextRun& run = e.run;
        if (run.open && !run.blank) {
            platform::appendEscapedText(out_, piece);
            return handOn();
        }
        run.open = true;
        if (e.strips && platform::isXmlBlank(piece)) {
            e.held.append(piece);
            return;
        }
        run.blank = false;
        keep(true);
        platform::appendEscapedText(out_, e.held);
        e.held.clear();
        platform::appendEscapedText(out_, piece);
        handOn();
    }
    void cdata(std::string_view) override { stop(); }
    void comment(std::string_view) override { stop(); }
    void instruction(std::string_view, std::optional<std::string_view>) override { stop(); }

    // The rest of what is written, at the end of the read.
    void finish() { handOn(0); }

  private:
    static constexpr size_t kPiece = size_t(256) << 10;
    // What is written goes on in pieces of about kPiece.
    void handOn(size_t atLeast = kPiece) {
        if (out_.size() > atLeast) {
            output_.append(out_);
            out_.clear();
        }
    }

    struct Open {
        std::string_view name;  // held by the parser
        bool format = false;    // laid out on lines of its own, as its parent's children are
        bool inner = false;     // its children go on lines of their own
        bool decided = false;   // inner is known
        bool anyKept = false;
        bool strips = false;
        TextRun run;
        std::string held;
    };
    // A child of the open element is kept: the first one ends the start tag.
    void keep(bool isText) {
        Open& e = open_[depth_ - 1];
        if (!e.anyKept) {
            e.anyKept = true;
            out_ += '>';
            if (!e.decided) {
                e.inner = e.format && !isText;
                e.decided = true;
            }
        } else if (isText && e.inner) {
            mispredicted_ = true;
            stop();
        }
    }
    // A run ends at the next other node: one held is blank, in an element that drops it.
    void closeRun() {
        Open& e = open_[depth_ - 1];
        e.held.clear();
        e.run = {};
    }
    const std::vector<bool>* kept_;
    SpaceRules& rules_;
    bool indented_;
    std::string& out_;
    CopyOutput& output_;
    std::vector<Open> open_;  // by depth, kept for the next element there
    size_t depth_ = 0;
    size_t next_ = 0;
    bool mispredicted_ = false;
};

// What a read of the source leaves to show: nothing but its layout when it is Laid.
LaidOutCopy outcomeOf(ReadOutcome read) {
    switch (read.end) {
        case ReadEnd::WellFormed:
            return {CopyLayout::Laid, {}, {}};
        case ReadEnd::Refused:
            return {CopyLayout::Refused, {}, std::move(read.refusal)};
        case ReadEnd::DocumentType:
            return {CopyLayout::DocumentType, {}, {}};
        case ReadEnd::Stopped:
            return {CopyLayout::NeedsLibxslt, {}, {}};
        case ReadEnd::OutOfMemory:
            break;
    }
    throw outOfMemory();
}

}  // namespace

LaidOutCopy layOutIdentityCopy(const Document& stylesheet, CopySource& source, CopyOutput& output) {
    // Compiling takes the document over, so it gets a copy.
    DocPtr copy(xmlCopyDoc(stylesheet.raw(), 1));
    if (!copy)
        throw outOfMemory();
    Stylesheet style(xsltParseStylesheetDoc(copy.get()));
    if (!style)
        return {CopyLayout::NeedsLibxslt, {}, {}};
    static_cast<void>(copy.release());  // the stylesheet's now
    if (!isIdentityCopyStylesheet(stylesheet.raw(), style.get()))
        return {CopyLayout::NeedsLibxslt, {}, {}};
    // The rules need a transform context only for its stylesheet. One over an empty document
    // spares a walk that numbers every element of the source.
    DocPtr empty(xmlNewDoc(BAD_CAST "1.0"));
    TransformContext ctxt(empty ? xsltNewTransformContext(style.get(), empty.get()) : nullptr);
    if (!ctxt)
        throw outOfMemory();
    SpaceRules rules(ctxt.get());

    // libxslt indents only for "yes", and ends the output with a line unless told "no".
    bool indented = style->indent == 1;
    std::string out = declarationOf(style.get(), "1.0");
    Writer guess(nullptr, rules, indented, out, output);
    LaidOutCopy written = outcomeOf(readText(source, guess, Blanks::Kept));
    if (guess.mispredicted()) {
        // Text beside elements: a first read finds which elements hold it.
        output.restart();
        rules.forget();
        Survey survey(rules);
        source.rewind();
        LaidOutCopy surveyed = outcomeOf(readText(source, survey, Blanks::Kept));
        if (surveyed.layout != CopyLayout::Laid)
            return surveyed;
        rules.forget();
        out = declarationOf(style.get(), "1.0");
        Writer writer(&survey.kept, rules, indented, out, output);
        source.rewind();
        written = outcomeOf(readText(source, writer, Blanks::Kept));
        if (written.layout == CopyLayout::Laid)
            writer.finish();
    } else if (written.layout == CopyLayout::Laid) {
        guess.finish();
    }
    if (written.layout != CopyLayout::Laid)
        return written;
    if (style->indent != 0)
        output.append("\n");
    return written;
}

namespace {

class MemoryCopySource : public CopySource {
  public:
    explicit MemoryCopySource(std::string_view text) : text_(text), rest_(text) {}
    std::optional<size_t> read(char* buffer, size_t size) override {
        size_t n = std::min(rest_.size(), size);
        std::memcpy(buffer, rest_.data(), n);
        rest_.remove_prefix(n);
        return n;
    }
    void rewind() override { rest_ = text_; }

  private:
    std::string_view text_;
    std::string_view rest_;
};

class StringOutput : public CopyOutput {
  public:
    explicit StringOutput(size_t expected) { text.reserve(expected); }
    void append(std::string_view piece) override { text += piece; }
    void restart() override { text.clear(); }
    std::string text;
};

}  // namespace

LaidOutCopy layOutIdentityCopy(const Document& stylesheet, std::string_view source) {
    MemoryCopySource text(source);
    StringOutput out(source.size() + source.size() / 2);
    LaidOutCopy laid = layOutIdentityCopy(stylesheet, text, out);
    if (laid.layout == CopyLayout::Laid)
        laid.text = std::move(out.text);
    return laid;
}

}  // namespace velmora::xml

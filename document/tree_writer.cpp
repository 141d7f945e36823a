#include "document/tree_writer.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/write_all.h"

namespace velmora::xml {

namespace {

constexpr size_t kChunk = 1 << 20;

bool isSimpleElement(const xmlNode* n) {
    return !n->properties && !n->nsDef && !n->ns;
}

bool isPlainText(const xmlNode* n) {
    return n->name == xmlStringText;
}

// One root element, version 1.0, no standalone and no document type.
bool hasSimpleTop(const xmlDoc* doc) {
    if (!doc->version || std::strcmp(reinterpret_cast<const char*>(doc->version), "1.0") != 0)
        return false;
    // A parsed declaration without standalone leaves -2, one never parsed -1: neither is written.
    bool standalone = doc->standalone == 0 || doc->standalone == 1;
    if (standalone || doc->intSubset || doc->extSubset)
        return false;
    const xmlNode* root = doc->children;
    return root && !root->next && root->type == XML_ELEMENT_NODE;
}

// An element without attributes or namespaces, or ordinary text.
bool isSimpleNode(const xmlNode* n) {
    return n->type == XML_ELEMENT_NODE ? isSimpleElement(n)
                                       : (n->type == XML_TEXT_NODE && isPlainText(n));
}

// What escaping adds to each byte of text content, as libxml2 escapes it: & < > and CR.
constexpr std::array<unsigned char, 256> kEscapeGrowth = [] {
    std::array<unsigned char, 256> t{};
    t['&'] = 4;
    t['<'] = 3;
    t['>'] = 3;
    t['\r'] = 4;
    return t;
}();

// The text's length, and in escaped the length it takes escaped.
size_t measureText(const char* s, size_t& escaped) {
    size_t growth = 0;
    const char* p = s;
    for (; *p; ++p) growth += kEscapeGrowth[static_cast<unsigned char>(*p)];
    size_t length = static_cast<size_t>(p - s);
    escaped = length + growth;
    return length;
}

// Writes the escaped form of the text of the given lengths at out; returns the end.
char* escapeText(const char* s, size_t length, size_t escaped, char* out) {
    if (escaped == length) {
        std::memcpy(out, s, length);
        return out + length;
    }
    for (const char* end = s + length; s < end; ++s) {
        char c = *s;
        if (!kEscapeGrowth[static_cast<unsigned char>(c)]) {
            *out++ = c;
            continue;
        }
        std::string_view e = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&#13;";
        out = std::copy(e.begin(), e.end(), out);
    }
    return out;
}

// Collects output and writes it to a file descriptor in large pieces, or keeps it all when it
// has no descriptor.
class ChunkWriter {
  public:
    explicit ChunkWriter(int fd) : fd_(fd) { buffer_.reserve(kChunk + 4096); }
    ChunkWriter() : fd_(-1) {}
    std::string take() { return std::move(buffer_); }
    void put(std::string_view s) {
        buffer_.append(s);
        if (fd_ >= 0 && buffer_.size() >= kChunk)
            flush();
    }
    void put(char c) { buffer_ += c; }
    // Room for n more bytes at the end, to be written at once.
    char* room(size_t n) {
        size_t used = buffer_.size();
        buffer_.resize(used + n);
        return buffer_.data() + used;
    }
    void text(const char* s) {
        size_t escaped = 0;
        size_t length = measureText(s, escaped);
        escapeText(s, length, escaped, room(escaped));
        if (fd_ >= 0 && buffer_.size() >= kChunk)
            flush();
    }
    // Writes what is held (or only drops it, when keep is false); false once a write failed.
    bool flush(bool keep = true) {
        if (ok_ && keep)
            ok_ = platform::writeAll(fd_, buffer_);
        buffer_.clear();
        return ok_;
    }

  private:
    int fd_;
    std::string buffer_;
    bool ok_ = true;
};

std::string_view nameOf(const xmlNode* n) {
    return reinterpret_cast<const char*>(n->name);
}

// Writes the tree below root; false as soon as it meets a node that is not simple.
bool writeTree(const xmlNode* root, ChunkWriter& out) {
    for (const xmlNode* n = root; n;) {
        if (!isSimpleNode(n))
            return false;
        if (n->type == XML_TEXT_NODE) {
            out.text(reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST ""));
        } else {
            out.put('<');
            out.put(nameOf(n));
            if (n->children) {
                out.put('>');
                n = n->children;
                continue;
            }
            out.put("/>");
        }
        // Close the elements this node ends, then go on with the next sibling.
        while (n != root && !n->next) {
            n = n->parent;
            out.put("</");
            out.put(nameOf(n));
            out.put('>');
        }
        n = n == root ? nullptr : n->next;
    }
    return true;
}

// Text of white space only, as XSLT's space stripping sees it.
bool isBlankText(const xmlNode* n) {
    if (n->type != XML_TEXT_NODE)
        return false;
    for (const xmlChar* c = n->content; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    return true;
}

// A line end and the indentation of the next line, as libxml2 lays it out: two spaces a level
// up to thirty levels. It goes only inside elements that hold no text, so no text gains space.
std::string_view lineBreak(int level) {
    static constexpr std::string_view kBreak =
        "\n                                                            ";
    static_assert(kBreak.size() == 61);
    return kBreak.substr(0, 1 + 2 * static_cast<size_t>(std::min(level, 30)));
}

// What of an element's children the layout keeps.
struct KeptChildren {
    const xmlNode* first = nullptr;
    bool many = false;  // more than first
    bool text = false;  // one of them is text
};

class IndentedWriter {
  public:
    IndentedWriter(const ElementLayout& layout, ChunkWriter& out) : layout_(layout), out_(out) {}

    bool write(const xmlNode* n, int level, bool format) {
        if (!isSimpleNode(n))
            return false;
        if (n->type == XML_TEXT_NODE) {
            if (!n->content && !layout_.acceptsTextWithoutContent)
                return false;
            out_.text(reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST ""));
            return true;
        }
        bool drops = dropsBlankText(n);
        KeptChildren kept = keptChildren(n, drops);
        if (!kept.first) {
            writeEmpty(n);
            return true;
        }
        if (!kept.many && isSimpleNode(kept.first) && kept.first->type == XML_TEXT_NODE &&
            kept.first->content) {
            writeLeaf(n, kept.first->content);
            return true;
        }
        bool inner = format && !kept.text;
        out_.put('<');
        out_.put(nameOf(n));
        out_.put('>');
        for (const xmlNode* c = kept.first; c; c = c->next) {
            if (drops && isBlankText(c))
                continue;
            if (inner)
                out_.put(lineBreak(level + 1));
            if (!write(c, level + 1, inner))
                return false;
        }
        if (inner)
            out_.put(lineBreak(level));
        out_.put("</");
        out_.put(nameOf(n));
        out_.put('>');
        return true;
    }

  private:
    // Asked only of an element that holds blank text, which is rare between elements.
    bool dropsBlankText(const xmlNode* n) const {
        if (!layout_.dropsBlankText)
            return false;
        for (const xmlNode* c = n->children; c; c = c->next)
            if (isBlankText(c))
                return layout_.dropsBlankText(n);
        return false;
    }

    static KeptChildren keptChildren(const xmlNode* n, bool drops) {
        KeptChildren kept;
        for (const xmlNode* c = n->children; c; c = c->next) {
            if (drops && isBlankText(c))
                continue;
            kept.many = kept.first != nullptr;
            if (!kept.first)
                kept.first = c;
            kept.text = kept.text || c->type == XML_TEXT_NODE;
        }
        return kept;
    }

    void writeEmpty(const xmlNode* n) {
        std::string_view name = nameOf(n);
        char* p = out_.room(name.size() + 3);
        *p++ = '<';
        p = std::copy(name.begin(), name.end(), p);
        std::memcpy(p, "/>", 2);
    }

    // An element holding one text, in one piece: most elements of a document are such.
    void writeLeaf(const xmlNode* n, const xmlChar* content) {
        std::string_view name = nameOf(n);
        const char* text = reinterpret_cast<const char*>(content);
        size_t escaped = 0;
        size_t length = measureText(text, escaped);
        char* p = out_.room(2 * name.size() + escaped + 5);
        *p++ = '<';
        p = std::copy(name.begin(), name.end(), p);
        *p++ = '>';
        p = escapeText(text, length, escaped, p);
        *p++ = '<';
        *p++ = '/';
        p = std::copy(name.begin(), name.end(), p);
        *p = '>';
    }

    const ElementLayout& layout_;
    ChunkWriter& out_;
};

}  // namespace

bool layOutSimpleTree(const xmlDoc* doc, std::string_view declaration, bool indented,
                      std::string& text) {
    if (!hasSimpleTop(doc))
        return false;
    ElementLayout layout;
    layout.indented = indented;
    layout.lineEndAfter = indented;
    return layOutSimpleElement(doc->children, declaration, layout, text);
}

bool layOutSimpleElement(const xmlNode* root, std::string_view declaration,
                         const ElementLayout& layout, std::string& text) {
    if (!root || root->type != XML_ELEMENT_NODE)
        return false;
    ChunkWriter out;
    out.put(declaration);
    if (!IndentedWriter(layout, out).write(root, 0, layout.indented))
        return false;
    if (layout.lineEndAfter)
        out.put('\n');
    text = out.take();
    return true;
}

TreeWriteResult writeSimpleTree(xmlDoc* doc, int fd) {
    if (!hasSimpleTop(doc))
        return TreeWriteResult::NotSimple;
    ChunkWriter out(fd);
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    bool simple = writeTree(doc->children, out);
    if (simple)
        out.put('\n');
    if (!out.flush(simple))
        return TreeWriteResult::Failed;
    if (simple)
        return TreeWriteResult::Written;
    // What was written already goes again, from libxml2.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return TreeWriteResult::Failed;
    return TreeWriteResult::NotSimple;
}

}  // namespace velmora::xml

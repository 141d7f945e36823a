#include "document/tree_writer.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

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
    void text(const char* s) {
        for (const char* run = s;; ++s) {
            char c = *s;
            if (c != 0 && c != '&' && c != '<' && c != '>' && c != '\r')
                continue;
            buffer_.append(run, static_cast<size_t>(s - run));
            if (c == 0)
                break;
            buffer_.append(c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&#13;");
            run = s + 1;
        }
        if (fd_ >= 0 && buffer_.size() >= kChunk)
            flush();
    }
    // Writes what is held (or only drops it, when keep is false); false once a write failed.
    bool flush(bool keep = true) {
        std::string_view rest = keep ? std::string_view(buffer_) : std::string_view();
        while (ok_ && !rest.empty()) {
            ssize_t n = ::write(fd_, rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok_ = false;
                break;
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        buffer_.clear();
        return ok_;
    }

  private:
    int fd_;
    std::string buffer_;
    bool ok_ = true;
};

const char* nameOf(const xmlNode* n) {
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

bool holdsText(const xmlNode* n) {
    for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE)
            return true;
    return false;
}

// Indentation as libxml2 lays it out: two spaces a level up to thirty levels, and only inside
// elements that hold no text, so that no text gains white space.
void indent(ChunkWriter& out, int level) {
    static const std::string spaces(60, ' ');
    out.put(std::string_view(spaces).substr(0, 2 * static_cast<size_t>(std::min(level, 30))));
}

bool writeIndented(const xmlNode* n, int level, bool format, ChunkWriter& out) {
    if (!isSimpleNode(n))
        return false;
    if (n->type == XML_TEXT_NODE) {
        out.text(reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST ""));
        return true;
    }
    out.put('<');
    out.put(nameOf(n));
    if (!n->children) {
        out.put("/>");
        return true;
    }
    bool inner = format && !holdsText(n);
    out.put('>');
    if (inner)
        out.put('\n');
    for (const xmlNode* c = n->children; c; c = c->next) {
        if (inner)
            indent(out, level + 1);
        if (!writeIndented(c, level + 1, inner, out))
            return false;
        if (inner)
            out.put('\n');
    }
    if (inner)
        indent(out, level);
    out.put("</");
    out.put(nameOf(n));
    out.put('>');
    return true;
}

}  // namespace

bool layOutSimpleTree(const xmlDoc* doc, std::string_view declaration, bool indented,
                      std::string& text) {
    if (!hasSimpleTop(doc))
        return false;
    ChunkWriter out;
    out.put(declaration);
    if (!writeIndented(doc->children, 0, indented, out))
        return false;
    if (indented)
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

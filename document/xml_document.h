// The XML document service: a small DOM over libxml2 and libxslt with the operations the program
// needs (load, select, change a text, save, transform). Failures raise velmora::Error.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/refusal.h"
#include "platform/file_writer.h"

struct _xmlNode;
struct _xmlDoc;

namespace velmora::xml {

class NodeList;

// A handle to a node of a Document; it does not own the node. A null handle is no node.
class Node {
  public:
    Node() = default;
    explicit Node(_xmlNode* n) : n_(n) {}

    bool isNull() const { return n_ == nullptr; }
    explicit operator bool() const { return n_ != nullptr; }
    bool operator==(const Node& o) const { return n_ == o.n_; }

    // The text of the node and its descendants, untrimmed.
    std::string text() const;
    // Whether text() equals s, without building the text when the node holds one text node.
    bool textEquals(std::string_view s) const;
    // Makes the string, taken as plain text, the node's whole content.
    void text(std::string_view value);
    NodeList childNodes() const;
    Node firstChild() const;
    Node lastChild() const;
    // The next node of the same parent; walking a long list by it stays linear.
    Node nextSibling() const;
    Node previousSibling() const;
    std::string nodeName() const;
    bool isElement() const;

    _xmlNode* raw() const { return n_; }

  private:
    _xmlNode* require() const;
    _xmlNode* n_ = nullptr;
};

// Nodes in document order: the children of a node, or a selection.
class NodeList {
  public:
    static NodeList childrenOf(_xmlNode* parent);
    static NodeList of(std::vector<_xmlNode*> nodes);

    // A live list counts and finds its nodes anew at each call; walk it by nextSibling instead.
    long length() const;
    // The node at index i (from 0); a null node when out of range.
    Node item(long i) const;

  private:
    _xmlNode* parent_ = nullptr;
    std::vector<_xmlNode*> nodes_;
    bool live_ = false;
};

enum class Loaded { Yes, Missing, Refused };

// What a load made of its input: a tree, no file, or a document Velmora does not read and why.
struct LoadOutcome {
    Loaded loaded = Loaded::Yes;
    Refusal refusal;  // when Refused
    explicit operator bool() const { return loaded == Loaded::Yes; }
};

class Document {
  public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    NodeList childNodes() const;
    Node firstChild() const;
    Node lastChild() const;
    Node documentElement() const;
    // Elements matching an XPath location path from the document node, in document order.
    NodeList selectNodes(std::string_view path) const;

    // Replace the content with a file's or a text's tree. A file that is missing, or one that
    // Velmora does not read (not well-formed, past the parser's limits, declaring entities, a byte
    // order mark its declaration contradicts), leaves the document empty; the outcome says which
    // and why, and no one has to look. A file that cannot be read (no permission, an I/O error,
    // not a regular file) and running out of memory throw Error instead. Unless white space is
    // preserved, a text of white space only beside an element is dropped, as xml::Blanks says.
    LoadOutcome load(const std::string& path);
    // The same for a file already open for reading at its start; path names it in messages.
    LoadOutcome loadFrom(int fd, const std::string& path);
    LoadOutcome loadXML(std::string_view text);
    // Writes the whole document as UTF-8 with a declaration and no indentation; the file is
    // replaced only once completely written, under the lock that options give or say.
    void save(const std::string& path, const platform::SaveOptions& options = {}) const;
    // What save writes, written to the file open at fd; false, with errno set, on failure.
    bool writeTo(int fd) const;
    // The output of this document transformed by the stylesheet document, as UTF-8.
    std::string transformNode(const Document& stylesheet) const;

    void setPreserveWhiteSpace(bool v) { preserveWhiteSpace_ = v; }

    _xmlDoc* raw() const { return doc_.get(); }

  private:
    struct FreeDoc {
        void operator()(_xmlDoc* d) const;
    };
    void reset(_xmlDoc* doc);
    LoadOutcome adopt(_xmlDoc* parsed, LoadOutcome outcome);
    std::string transformWith(const Document& stylesheet) const;

    std::unique_ptr<_xmlDoc, FreeDoc> doc_;
    bool preserveWhiteSpace_ = false;
};

}  // namespace velmora::xml

// Writes a document of elements and text the way libxml2's serializer writes it in UTF-8, in one
// pass with large writes, plain or indented. The section-list document is such a document;
// anything else is left to libxml2.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace velmora::xml {

enum class TreeWriteResult { Written, Failed, NotSimple };

// Writes the document to the file descriptor. NotSimple, with the file emptied again, when the
// document holds more than elements and text; Failed with errno set when a write fails.
TreeWriteResult writeSimpleTree(_xmlDoc* doc, int fd);

// The document's text after the given declaration, indented as libxml2 indents when asked to;
// false, with text untouched, when the document holds more than elements and text.
bool layOutSimpleTree(const _xmlDoc* doc, std::string_view declaration, bool indented,
                      std::string& text);

// How an element tree is laid out: indented or not, with or without a line end after it, and
// for which elements text of white space only is left out, as if it were not there.
struct ElementLayout {
    bool indented = true;
    bool lineEndAfter = true;
    std::function<bool(const _xmlNode*)> dropsBlankText;  // none drop it when empty
    // A text node without content is written as empty text; false takes it for more than text.
    bool acceptsTextWithoutContent = true;
};

// The element's tree after the declaration, as layOutSimpleTree lays a document's out; false,
// with text untouched, when the tree holds more than elements and text.
bool layOutSimpleElement(const _xmlNode* root, std::string_view declaration,
                         const ElementLayout& layout, std::string& text);

}  // namespace velmora::xml

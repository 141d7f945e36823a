// Writes a document of elements and text the way libxml2's serializer writes it in UTF-8, in one
// pass with large writes, plain or indented. The section-list document is such a document;
// anything else is left to libxml2.
#pragma once

#include <string>
#include <string_view>

struct _xmlDoc;

namespace velmora::xml {

enum class TreeWriteResult { Written, Failed, NotSimple };

// Writes the document to the file descriptor. NotSimple, with the file emptied again, when the
// document holds more than elements and text; Failed with errno set when a write fails.
TreeWriteResult writeSimpleTree(_xmlDoc* doc, int fd);

// The document's text after the given declaration, indented as libxml2 indents when asked to;
// false, with text untouched, when the document holds more than elements and text.
bool layOutSimpleTree(const _xmlDoc* doc, std::string_view declaration, bool indented,
                      std::string& text);

}  // namespace velmora::xml

// Writes a document of elements and text the way libxml2's serializer writes it with UTF-8 and
// no indentation, in one pass with large writes. The section-list document is such a document;
// anything else is left to libxml2.
#pragma once

struct _xmlDoc;

namespace velmora::xml {

enum class TreeWriteResult { Written, Failed, NotSimple };

// Writes the document to the file descriptor. NotSimple, before anything is written, when the
// document holds more than elements and text; Failed with errno set when a write fails.
TreeWriteResult writeSimpleTree(_xmlDoc* doc, int fd);

}  // namespace velmora::xml

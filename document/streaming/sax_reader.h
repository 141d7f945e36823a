// A document read once from start to end through libxml2's SAX2 parser, its content handed to a
// handler as events, without building a tree, and the verdict on it: read, or refused and why.
// With blanks dropped, text of white space only is left out where it lies beside an element.
// Speed device: refuses what the tree loader refuses and drops the blanks it drops; tested with
// the readers built on it in tests/values/stream_identity_test.cpp and
// tests/document/identity_copy_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document/refusal.h"
#include "platform/progress.h"

namespace velmora::xml {

// What a start tag holds beyond its name.
struct StartTag {
    std::string_view name;    // as written, without a prefix
    bool prefixed = false;    // written with a prefix
    bool namespaced = false;  // in a namespace, or declaring one
    bool attributes = false;
};

// The events of one read, in document order. A handler may end the read early with stop(); an
// exception it throws other than std::bad_alloc ends it too and is thrown on by the read.
class SaxHandler {
  public:
    virtual ~SaxHandler() = default;
    // After the XML declaration: whether it says version 1.0 and nothing on standalone.
    virtual void startDocument(bool plainDeclaration) { (void)plainDeclaration; }
    virtual void startElement(const StartTag& tag) = 0;
    virtual void endElement() = 0;
    // Character data, entities and character references resolved, in one or more pieces.
    virtual void text(std::string_view piece) = 0;
    virtual void cdata(std::string_view piece) = 0;
    virtual void comment(std::string_view content) = 0;
    // data is none for an instruction without any.
    virtual void instruction(std::string_view target, std::optional<std::string_view> data) = 0;

    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

  private:
    bool stopped_ = false;
};

enum class ReadEnd {
    WellFormed,
    Refused,       // not a document Velmora reads: the outcome says why
    DocumentType,  // a document type declaration without entities, where the read stopped
    Stopped,       // by the handler, or by whoever watches the read's progress
    OutOfMemory,
};

struct ReadOutcome {
    ReadEnd end = ReadEnd::WellFormed;
    Refusal refusal;  // when Refused
};

// Kept: every text as the parser reads it. Dropped: a text of white space only (space, tab, CR,
// LF) is left out when the node before it or after it, of the same parent, is an element; beside
// a comment, instruction or CDATA section, or alone in its element, it is text.
enum class Blanks { Kept, Dropped };

// Reads the file open for reading at fd from its start to its end. A read error throws Error
// naming path; the handler's events up to it have been given. The progress counts the bytes
// read; a stop asked of it ends the read as Stopped within a few kilobytes.
ReadOutcome readDocument(int fd, const std::string& path, SaxHandler& handler, Blanks blanks,
                         platform::Progress progress = {});

// Reads the text, already decoded to UTF-8: a declared encoding does not apply to it.
ReadOutcome readText(std::string_view text, SaxHandler& handler, Blanks blanks);

// A text already decoded to UTF-8 that is made as it is read.
class TextSource {
  public:
    virtual ~TextSource() = default;
    // Up to size bytes of the text's next piece into buffer: 0 at its end, nothing when the
    // source gives up (then it knows why). What it throws ends the read and is thrown on by it.
    virtual std::optional<size_t> read(char* buffer, size_t size) = 0;
};

// Reads the text as readText does, piece by piece from the source.
ReadOutcome readText(TextSource& text, SaxHandler& handler, Blanks blanks);

}  // namespace velmora::xml

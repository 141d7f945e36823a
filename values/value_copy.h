// The document written anew from its events with elements' content replaced by texts, as
// the tree's save writes a document of elements, text, comments and instructions in UTF-8.
// Speed device: writes what libxml2's save of the changed tree writes, byte for byte; tested by
// tests/values/stream_identity_test.cpp and the get_set fuzz target against the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/streaming/sax_reader.h"

namespace velmora::values {

// An element's content replaced by a text; the element counts start tags from 1.
struct Replacement {
    size_t element = 0;
    std::string_view value;
    bool operator==(const Replacement&) const = default;
};

class ValueCopy : public xml::SaxHandler {
  public:
    // element 0 leaves the choice to replaceNext().
    ValueCopy(int fd, size_t element, std::string_view value);
    // The replacements in the order of their elements; none leaves the choice to
    // replaceNext(value).
    ValueCopy(int fd, std::vector<Replacement> replacements);

    // Replaces the content of the element whose start tag comes next, unless one was already.
    void replaceNext();
    // Replaces the content of the element whose start tag comes next by value, unless another
    // is to be replaced there.
    void replaceNext(std::string_view value);
    // Which element was replaced first; 0 for none.
    size_t replaced() const { return replacements_.empty() ? 0 : replacements_.front().element; }
    const std::vector<Replacement>& replacements() const { return replacements_; }

    // Writes what is still held; false with errno set when a write failed. After a failed
    // write nothing more is written, but the events may go on.
    bool finish();
    int error() const { return error_; }

    void startElement(const xml::StartTag& tag) override;
    void endElement() override;
    void text(std::string_view piece) override;
    void cdata(std::string_view piece) override;
    void comment(std::string_view content) override;
    void instruction(std::string_view target, std::optional<std::string_view> data) override;

  private:
    void closeStartTag();
    void put(std::string_view s);
    void escaped(std::string_view s);
    void flushIfFull();

    int fd_;
    std::vector<Replacement> replacements_;
    size_t next_ = 0;  // the replacement still to come
    std::optional<std::string_view> pending_;
    std::string_view value_;
    std::string buffer_;
    std::vector<std::string_view> open_;  // names of the open elements, held by the parser
    size_t elements_ = 0;
    size_t skipping_ = 0;        // depth inside the replaced element, 0 outside it
    bool startTagOpen_ = false;  // "<name" written, its end not yet
    int error_ = 0;
};

}  // namespace velmora::values

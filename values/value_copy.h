// The document written anew from its events with one element's content replaced by a text, as
// the tree's save writes a document of elements, text, comments and instructions in UTF-8.
// Speed device: writes what libxml2's save of the changed tree writes, byte for byte; tested by
// tests/values/stream_identity_test.cpp and the get_set fuzz target against the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "document/streaming/sax_reader.h"

namespace velmora::values {

class ValueCopy : public xml::SaxHandler {
  public:
    // element counts start tags from 1; 0 leaves the choice to replaceNext().
    ValueCopy(int fd, size_t element, std::string_view value);

    // Replaces the content of the element whose start tag comes next, unless one was already.
    void replaceNext();
    // Which element was replaced; 0 for none.
    size_t replaced() const { return element_; }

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
    size_t element_;
    bool replaceNext_ = false;
    std::string_view value_;
    std::string buffer_;
    std::vector<std::string_view> open_;  // names of the open elements, held by the parser
    size_t elements_ = 0;
    size_t skipping_ = 0;        // depth inside the replaced element, 0 outside it
    bool startTagOpen_ = false;  // "<name" written, its end not yet
    int error_ = 0;
};

}  // namespace velmora::values

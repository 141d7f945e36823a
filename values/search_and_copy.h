// The search of a set and the copy of the document in one pass: the copy replaces the element
// that the search, as it goes, takes for the Value, which it is in every document Velmora writes.
#pragma once

#include <optional>
#include <string_view>

#include "document/streaming/sax_reader.h"
#include "values/value_copy.h"
#include "values/value_search.h"

namespace velmora::values {

class SearchAndCopy : public xml::SaxHandler {
  public:
    SearchAndCopy(ValueSearch& search, ValueCopy& copy) : search_(search), copy_(copy) {}

    void startDocument(bool plain) override {
        both([&](auto& h) { h.startDocument(plain); });
    }
    void startElement(const xml::StartTag& tag) override {
        search_.startElement(tag);
        if (search_.startedLikelyValue())
            copy_.replaceNext();
        copy_.startElement(tag);
        follow();
    }
    void endElement() override {
        both([](auto& h) { h.endElement(); });
    }
    void text(std::string_view p) override {
        both([&](auto& h) { h.text(p); });
    }
    void cdata(std::string_view p) override {
        both([&](auto& h) { h.cdata(p); });
    }
    void comment(std::string_view c) override {
        both([&](auto& h) { h.comment(c); });
    }
    void instruction(std::string_view t, std::optional<std::string_view> d) override {
        both([&](auto& h) { h.instruction(t, d); });
    }

  private:
    template <typename Event>
    void both(Event event) {
        event(search_);
        if (!search_.stopped())
            event(copy_);
        follow();
    }
    void follow() {
        if (search_.stopped())
            stop();
    }
    ValueSearch& search_;
    ValueCopy& copy_;
};

}  // namespace velmora::values

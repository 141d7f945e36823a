// The searches of a set and the copy of the document in one pass: the copy replaces each element
// that a search, as it goes, takes for its Value, which it is in every document Velmora writes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "document/streaming/sax_reader.h"
#include "values/value_copy.h"
#include "values/value_search.h"

namespace velmora::values {

// One search and the value its Value is to take.
struct SearchFor {
    ValueSearch* search;
    std::string_view value;
};

class SearchAndCopy : public xml::SaxHandler {
  public:
    // The copy's value for the one search.
    SearchAndCopy(ValueSearch& search, ValueCopy& copy) : copy_(copy), single_(true) {
        searches_.push_back({&search, {}});
        asked_.push_back(false);
    }
    // The copy chooses its replacements as the searches go.
    SearchAndCopy(std::vector<SearchFor> searches, ValueCopy& copy)
        : searches_(std::move(searches)), asked_(searches_.size(), false), copy_(copy) {}

    void startDocument(bool plain) override {
        both([&](auto& h) { h.startDocument(plain); });
    }
    void startElement(const xml::StartTag& tag) override {
        for (size_t i = 0; i < searches_.size(); ++i) {
            ValueSearch& s = *searches_[i].search;
            s.startElement(tag);
            // Each search asks once: a later likely Value is found by a second pass.
            if (!s.startedLikelyValue() || asked_[i])
                continue;
            asked_[i] = true;
            if (single_)
                copy_.replaceNext();
            else
                copy_.replaceNext(searches_[i].value);
        }
        if (!stoppedAny())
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
        for (SearchFor& s : searches_) event(*s.search);
        if (!stoppedAny())
            event(copy_);
        follow();
    }
    bool stoppedAny() const {
        for (const SearchFor& s : searches_)
            if (s.search->stopped())
                return true;
        return false;
    }
    void follow() {
        if (stoppedAny())
            stop();
    }
    std::vector<SearchFor> searches_;
    std::vector<bool> asked_;
    ValueCopy& copy_;
    bool single_ = false;
};

}  // namespace velmora::values

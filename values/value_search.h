// The search of Get_XML_Value and Set_XML_Value as one pass over a document's events: the
// answers are those of the search over a loaded tree, also for documents that Velmora does not
// write, and the whole document is read, so that one not well-formed holds no value.
// Speed device: answers what the search over a loaded tree answers; tested by
// tests/values/stream_identity_test.cpp and the get_set fuzz target against the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "document/streaming/sax_reader.h"

namespace velmora::values {

struct SearchResult {
    enum class Kind { NoValue, Found, NodeMissing } kind = Kind::NoValue;
    std::string value;        // the Value's text, when found
    size_t valueElement = 0;  // which element the Value is, counting start tags from 1
};

class ValueSearch : public xml::SaxHandler {
  public:
    // With copying, a pass stops at the first thing a copy could not write as the tree does:
    // attributes, CDATA, nodes beside the root, a declaration other than the plain one. Without,
    // it stops only at namespaces, where the tree's names are not the names read here.
    ValueSearch(const std::string& section, const std::string& key, bool copying);

    SearchResult result() const;
    // Whether the element that started last is, most likely, the Value sought: the second
    // element child of the first Key named so in the Section named so. Only its end tells.
    bool startedLikelyValue() const;

    void startDocument(bool plainDeclaration) override;
    void startElement(const xml::StartTag& tag) override;
    void endElement() override;
    void text(std::string_view piece) override;
    void cdata(std::string_view piece) override;
    void comment(std::string_view content) override;
    void instruction(std::string_view target, std::optional<std::string_view> data) override;

  private:
    // A text compared piece by piece with the name sought.
    struct NameMatch {
        const std::string* sought = nullptr;
        size_t depth = 0;  // of its element; 0 when none is read
        size_t at = 0;
        bool equal = true;
        void start(const std::string& s, size_t d) { *this = {&s, d, 0, true}; }
        void add(std::string_view piece);
        bool matches() const { return equal && at == sought->size(); }
    };
    // An element whose children the search looks at: whether it has any, and its element ones.
    struct Parent {
        size_t depth = 0;
        bool hasChild = false;
        size_t elements = 0;
    };

    void child();
    void startInSection();
    void startInEntry();
    void endInEntry();
    void endEntry();
    void endSection();
    void textPiece(std::string_view piece);

    const std::string& section_;
    const std::string& key_;
    bool copying_;

    size_t depth_ = 0;       // of the element open now; the root is 1
    size_t elements_ = 0;    // start tags so far
    bool inSchema_ = false;  // the root is INISchema
    bool inList_ = false;    // inside a SectionList of it
    bool done_ = false;      // the first equal Section has ended, or a node was missing

    Parent sectionEl_;       // the Section read now (depth 3)
    NameMatch sectionName_;  // its first element child's text
    bool nameOpen_ = false;  // that child is open
    bool sectionEqual_ = false;

    // An element child of the Section, which is its KeyList when it is the last one: the first
    // one always, as its name is not known yet, the later ones when the Section is equal.
    bool inCandidate_ = false;
    SearchResult candidate_;
    bool candidateDone_ = false;

    Parent entry_;       // a Key of the candidate (depth 5)
    NameMatch keyName_;  // its first element child's text
    size_t nameElement_ = 0;
    bool keyEqual_ = false;
    bool valueOpen_ = false;  // a later element child is open, the Key being equal
    size_t valueElement_ = 0;
    std::string value_;      // its text so far
    std::string lastValue_;  // the text of the Key's last element child so far
    size_t lastValueElement_ = 0;

    SearchResult result_;
};

}  // namespace velmora::values

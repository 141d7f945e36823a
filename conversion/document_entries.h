// A section-list document read as its sections and keys in order, for apply: each Section's
// name (its first element child's text), then each Key of its KeyList (the second child) with
// its name and value (the Key's first and second element children's texts), as the get of a
// value reads them. A document laid out otherwise is refused with the first place that is not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document/streaming/sax_reader.h"

namespace velmora::conversion {

class EntrySink {
  public:
    virtual ~EntrySink() = default;
    virtual void section(std::string_view name) = 0;
    virtual void key(std::string_view name, std::string_view value) = 0;
    virtual void sectionEnd() = 0;
    // Whether the sink has seen enough: the rest is read for its well-formedness only.
    virtual bool done() const = 0;
};

class DocumentEntries : public xml::SaxHandler {
  public:
    explicit DocumentEntries(EntrySink& sink) : sink_(sink) {}
    // Why the document is no section-list document, once the read has stopped for it.
    const std::optional<std::string>& fault() const { return fault_; }

    void startElement(const xml::StartTag& tag) override;
    void endElement() override;
    void text(std::string_view piece) override;
    void cdata(std::string_view piece) override { text(piece); }
    void comment(std::string_view) override {}
    void instruction(std::string_view, std::optional<std::string_view>) override {}

  private:
    void refuse(std::string why);
    void startInSection();
    void startInKey();
    std::string sectionWord() const;

    EntrySink& sink_;
    std::optional<std::string> fault_;
    size_t depth_ = 0;
    bool inList_ = false;
    bool inSection_ = false;
    size_t sections_ = 0;         // read so far
    size_t sectionChildren_ = 0;  // element children of the open Section
    bool inKeyList_ = false;
    bool inKey_ = false;
    size_t keys_ = 0;  // of the open Section
    size_t keyChildren_ = 0;
    std::string* into_ = nullptr;  // the text being read, of a name or value
    size_t intoDepth_ = 0;
    std::string sectionName_;
    std::string keyName_;
    std::string value_;
};

}  // namespace velmora::conversion

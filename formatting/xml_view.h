// The XML view as the formatting and the commands see it: a text that can be read and replaced.
// The window backs it with its text box; the command line and the tests with a string.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace velmora::formatting {

class XmlView {
  public:
    virtual ~XmlView() = default;
    // The whole text, UTF-8.
    virtual std::string text() const = 0;
    // Replaces the whole text.
    virtual void setText(std::string text) = 0;
    // Lends the whole text to use, which must not change the view, for the call only; a view
    // that holds it as a string lends its own rather than a copy of a large document.
    virtual void readText(const std::function<void(const std::string&)>& use) const { use(text()); }
};

class StringXmlView : public XmlView {
  public:
    StringXmlView() = default;
    explicit StringXmlView(std::string text) : text_(std::move(text)) {}
    std::string text() const override { return text_; }
    void setText(std::string text) override { text_ = std::move(text); }
    void readText(const std::function<void(const std::string&)>& use) const override { use(text_); }

  private:
    std::string text_;
};

}  // namespace velmora::formatting

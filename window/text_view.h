// The text of the two multi-line views, and the XML view as the core's formatting sees it.
#pragma once

#include <string>

#include "formatting/xml_view.h"

class QPlainTextEdit;

namespace velmora::window {

// The view's text exactly as the user sees it, its lines ended by LF.
std::string viewText(const QPlainTextEdit& view);

class PlainTextXmlView : public modMain::XmlView {
  public:
    explicit PlainTextXmlView(QPlainTextEdit& view) : view_(view) {}
    std::string text() const override { return viewText(view_); }
    void setText(std::string text) override;

  private:
    QPlainTextEdit& view_;
};

}  // namespace velmora::window

#include "formatting/display_step.h"

#include <string_view>

#include "formatting/pretty_print.h"
#include "formatting/replace_text.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"

namespace modMain {

namespace {

namespace platform = velmora::platform;

// The length of the XML declaration that opens the text, "?>" included; 0 when there is none.
// "<?xml-stylesheet" and the like are other processing instructions.
size_t declarationLength(std::string_view text) {
    constexpr std::string_view kOpen = "<?xml";
    if (!text.starts_with(kOpen) || text.size() == kOpen.size())
        return 0;
    char next = text[kOpen.size()];
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n')
        return 0;
    size_t end = text.find("?>");
    return end == std::string_view::npos ? 0 : end + 2;
}

}  // namespace

std::string viewTextOfFile(const std::string& path) {
    return platform::withLineEnds(platform::readTextFile(path).text, "\r\n");
}

std::string relabelDeclaration(const std::string& text) {
    size_t length = declarationLength(text);
    if (length == 0)
        return text;
    std::u16string declaration =
        Replace_Text(platform::utf8ToUtf16(std::string_view(text).substr(0, length)), u"utf-16",
                     u"utf-8", kCompareExact);
    return platform::utf16ToUtf8(declaration) + text.substr(length);
}

void Show_Formatted_XML(XmlView& view, const std::string& programDir) {
    Pretty_Print_XML(view.text(), view, programDir);
    std::string text = view.text();
    std::string relabelled = relabelDeclaration(text);
    if (relabelled != text)
        view.setText(std::move(relabelled));
}

}  // namespace modMain

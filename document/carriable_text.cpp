#include "document/carriable_text.h"

#include <libxml/parserInternals.h>

#include <algorithm>
#include <string>

#include "platform/error.h"
#include "platform/text_codec.h"

namespace velmora::xml {

namespace {

bool canCarryText(std::string_view s) {
    // Most text is printable ASCII, which needs one look.
    bool printableAscii = std::all_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x80;
    });
    return printableAscii || (platform::isValidUtf8(s) && !platform::hasCharXmlCannotCarry(s));
}

}  // namespace

void requireCarriableText(std::string_view text) {
    if (!canCarryText(text))
        throw Error(kErrBadText, "The text holds a character that an XML document cannot carry");
    // A longer text would be saved, but the parser refuses to load it again.
    if (text.size() > XML_MAX_TEXT_LENGTH)
        throw textTooLong(XML_MAX_TEXT_LENGTH);
}

}  // namespace velmora::xml

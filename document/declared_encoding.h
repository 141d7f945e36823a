// The text of an XML document file whose declaration names a legacy encoding (KOI8-R, ISO-8859-5,
// Shift_JIS, ...), decoded by that encoding as the parser decodes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::xml {

// The encoding name of the XML declaration at the very start of the bytes; empty when there is
// no declaration or it names none.
std::string declaredEncoding(std::string_view bytes);

// The bytes as UTF-8, decoded by the encoding their declaration names when that is neither a
// form of Unicode nor unknown. Nothing when it is (the caller decodes as for any text file), or
// when a byte is not in that encoding.
std::optional<std::string> decodeDeclaredEncoding(std::string_view bytes);

}  // namespace velmora::xml

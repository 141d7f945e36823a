// The text of an XML document file whose declaration names a legacy encoding (KOI8-R, ISO-8859-5,
// Shift_JIS, ...), decoded by that encoding as the parser decodes it; and a byte order mark that
// its declaration contradicts, which the parser and the views would read otherwise.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "document/refusal.h"

namespace velmora::xml {

// The encoding name of the XML declaration at the very start of the bytes; empty when there is
// no declaration or it names none.
std::string declaredEncoding(std::string_view bytes);

// The bytes as UTF-8, decoded by the encoding their declaration names when that is neither a
// form of Unicode nor unknown. Nothing when it is (the caller decodes as for any text file), or
// when a byte is not in that encoding.
std::optional<std::string> decodeDeclaredEncoding(std::string_view bytes);

// Whether decodeDeclaredEncoding decodes the bytes by their declaration's name, or would if every
// byte were in that encoding: the name is neither a form of Unicode nor none.
bool declaresLegacyEncoding(std::string_view bytes);

// How much of a file's start byteOrderMarkRefusal looks at: a declaration is shorter.
inline constexpr size_t kDeclarationHead = 1024;

// The refusal of a file whose head starts with a byte order mark (UTF-8, UTF-16) and whose
// declaration names another encoding: the parser decodes by the name, the views by the mark.
std::optional<Refusal> byteOrderMarkRefusal(std::string_view head);

}  // namespace velmora::xml

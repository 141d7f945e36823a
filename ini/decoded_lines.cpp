/*
 * Each call takes one raw line from the reader and decodes it by the layout found at construction.
 */
#include "ini/decoded_lines.h"

#include "platform/text_codec.h"

namespace velmora::ini {

// layout_ is declared before reader_, so it is ready when the reader takes it.
DecodedLines::DecodedLines(const ByteSource& bytes, const std::string& path)
    : layout_(layoutOfFile(bytes, path)), reader_(bytes, layout_) {}

std::optional<platform::DiffLine> DecodedLines::next() {
    std::optional<RawLine> raw = reader_.next();
    if (!raw)
        return std::nullopt;
    return platform::DiffLine{
        platform::decodeAs(raw->text, layout_.encoding, platform::NoCharacter::Replacement),
        !raw->end.empty()};
}

}  // namespace velmora::ini

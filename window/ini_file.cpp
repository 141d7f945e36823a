#include "window/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/text_file.h"

namespace velmora::window {

namespace {

// Each line of the text followed by lineEnd; built in one piece, as big files must not cost
// a copy per line.
std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + lineEnd.size());
    platform::LineScanner lines(text);
    for (std::string_view line; lines.next(line);) {
        out += line;
        out += lineEnd;
    }
    return out;
}

}  // namespace

IniText readIniFile(const std::string& path) {
    platform::DecodedText decoded = platform::readTextFile(path);
    return IniText{withLineEnds(decoded.text, "\r\n"), std::move(decoded.format)};
}

std::string iniFileBytes(std::string_view viewText, const platform::TextFormat& format) {
    return platform::encodeText(withLineEnds(viewText, format.lineEnd), format);
}

void writeIniFile(const std::string& path, std::string_view viewText,
                  const platform::TextFormat& format) {
    platform::writeFileAtomically(path, iniFileBytes(viewText, format));
}

}  // namespace velmora::window

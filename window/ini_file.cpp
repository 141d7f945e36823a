/*
 * Turns a file into view text with CR LF line ends and back again; the format found while decoding
 * travels with the text, so that a later write can restore it.
 */
#include "window/ini_file.h"

#include "platform/file_writer.h"
#include "platform/text_file.h"

namespace velmora::window {

IniText readIniFile(const std::string& path) {
    platform::DecodedText decoded = platform::readTextFile(path);
    return IniText{platform::withLineEnds(decoded.text, "\r\n"), std::move(decoded.format)};
}

std::string iniFileBytes(std::string_view viewText, const platform::TextFormat& format) {
    // Line ends are changed before encoding, while the text is still UTF-8.
    return platform::encodeText(platform::withLineEnds(viewText, format.lineEnd), format);
}

void writeIniFile(const std::string& path, std::string_view viewText,
                  const platform::TextFormat& format) {
    platform::saveFile(path, iniFileBytes(viewText, format));
}

}  // namespace velmora::window

// The INI view's file: read into the text the view shows, and written back from the view in the
// encoding, byte order mark and line end the file was read with.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace velmora::window {

struct IniText {
    std::string viewText;         // UTF-8; every line followed by CR LF, the last one too
    platform::TextFormat format;  // how the file was written
};

// Throws Error when the file cannot be read.
IniText readIniFile(const std::string& path);

// The file's bytes for a view text: each line (ended by CR LF, CR or LF, or by the end of the
// text) followed by the file's line end. A text that ends with a line end gains none, so an
// unedited view gives back the bytes it was read from.
std::string iniFileBytes(std::string_view viewText, const platform::TextFormat& format);

// Replaces the file atomically; throws Error, with the file untouched, on failure.
void writeIniFile(const std::string& path, std::string_view viewText,
                  const platform::TextFormat& format);

}  // namespace velmora::window

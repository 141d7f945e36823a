// What an edit of an INI text must know of it before its first line: how its characters are
// encoded (as the converter decodes them), where they begin and end, and its first line end.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_codec.h"

namespace velmora::ini {

class ByteSource;

struct TextLayout {
    platform::Encoding encoding = platform::Encoding::Utf8;  // of the bytes, and of new text
    // What new text must fit in: the encoding, or, for a view's UTF-8 text, the file's.
    platform::Encoding fitsIn = platform::Encoding::Utf8;
    size_t start = 0;     // after the byte order mark
    size_t end = 0;       // before the end-of-file mark
    std::string lineEnd;  // the bytes of the first line end; CR LF when there is none
};

// A file's layout, read through once. Throws Error when its bytes hold NUL characters, as the
// converter refuses it (platform::notATextFile), or cannot be read.
TextLayout layoutOfFile(const ByteSource& bytes, const std::string& path);

// The encoding the converter reads the file's bytes in; Ascii when every byte of its text is
// below 0x80, which every encoding but UTF-16 and UTF-32 reads alike.
struct FileEncoding {
    platform::Encoding encoding = platform::Encoding::Utf8;
    bool ascii = false;
};
FileEncoding encodingOfFile(const ByteSource& bytes);

// A view's text: UTF-8, lines ended by LF, to be saved in fitsIn.
TextLayout layoutOfView(const ByteSource& bytes, platform::Encoding fitsIn);

}  // namespace velmora::ini

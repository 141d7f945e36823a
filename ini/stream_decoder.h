// Decoding a file's bytes into UTF-8 as they are read, piece by piece, for the converter: to the
// same text that decodeText gives for the whole with NoCharacter::Uncarriable. What might still
// change with the next bytes (a character cut by the piece's end, a Ctrl-Z that may be the
// end-of-file mark) waits for them.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_codec.h"
#include "platform/text_units.h"

namespace velmora::ini {

class StreamDecoder {
  public:
    // For the bytes after the byte order mark. Utf8 takes the bytes as they are and checks that
    // they are UTF-8: a file that is not is read again as Windows-1252.
    explicit StreamDecoder(platform::Encoding encoding);

    // The text of the next bytes, whole characters only; valid until the next call.
    std::string_view decode(std::string_view bytes);
    // The text of what waited when the bytes end; a trailing Ctrl-Z is no text.
    std::string_view finish();
    // Whether the bytes so far are UTF-8 (Utf8 only).
    bool valid() const { return valid_; }

  private:
    std::string_view decodeUtf8(std::string_view data);
    void decodeWindows1252(std::string_view data);
    void decodeUnits(std::string_view data, bool last);

    platform::Encoding encoding_;
    platform::UnitForm form_;
    platform::UnitReader units_;
    std::string carry_;   // bytes that wait for the next piece
    std::string joined_;  // carry and piece, when both have bytes
    std::string out_;
    bool valid_ = true;
};

}  // namespace velmora::ini

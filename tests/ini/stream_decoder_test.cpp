/*
 * Decodes byte strings through a StreamDecoder in three pieces and checks that the text equals
 * what decodeText makes of the whole. The pieces come from one guess of the encoding, with a
 * second decoder for Windows-1252 when the first finds the bytes invalid. The inputs are short, so
 * that each pair of cuts can be tried.
 */
#include "ini/stream_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "support/fixtures.h"

using namespace velmora::platform;
using velmora::ini::StreamDecoder;
using namespace std::string_literals;

namespace {

// The bytes decoded in three pieces, cut at the given places, as a pass over a file decodes them:
// after the byte order mark, Windows-1252 when UTF-8 fails.
std::string decodedInPieces(const std::string& bytes, size_t cut1, size_t cut2) {
    EncodingGuess guess = guessEncoding(bytes);
    std::string_view body = std::string_view(bytes).substr(guess.bomSize);
    // Cuts count from after the byte order mark but run up to the full size, so those past the
    // body are pulled back to its end.
    cut1 = std::min(cut1, body.size());
    cut2 = std::min(std::max(cut1, cut2), body.size());
    for (Encoding e : {guess.encoding, Encoding::Windows1252}) {
        StreamDecoder d(e);
        std::string text;
        text += d.decode(body.substr(0, cut1));
        text += d.decode(body.substr(cut1, cut2 - cut1));
        text += d.decode(body.substr(cut2));
        text += d.finish();
        // Asked after finish, because a sequence broken off by the end of the input shows only
        // then.
        if (d.valid())
            return text;
    }
    ADD_FAILURE() << "Windows-1252 takes every byte";
    return {};
}

TEST(StreamDecoder, DecodesAsTheWholeIsDecodedWhereverThePiecesEnd) {
    // The s suffix keeps inputs with null bytes whole; a plain literal would end at the first
    // null.
    std::vector<std::string> inputs = {
        "a\nb",
        "\xC3\xA9=1\r\n",
        "\xEF\xBB\xBFk=v",
        "\xFF\xFE[\0a\0]\0\r\0\n\0"s,
        "\xFE\xFF\0[\0\xE9\0]"s,
        "\xFF\xFE\x3D\xD8\x00\xDE"s,
        "\xFF\xFE\x3D\xD8"s,
        "\xFF\xFE\x3D\xD8\x1A\0"s,
        "\xFF\xFE\x1A\0\x1A\0"s,
        "\xFF\xFE"
        "a\0\x1A\0b"s,
        "caf\xE9\r",
        "\x80\x81\x8D\x8F\x90\x9D",
        "\xC0\xAF",
        "a\n\x1A",
        "a\x1A\x1A",
        "\x1A",
        "ok \xE2\x82\xAC then \xE2\x82",
        "\xE2\x82\xAC\x1A",
        "\xFF\xFE\0\0\x00\xF6\x01\0\x1A\0\0\0"s,
        "\0\0\xFE\xFF\0\0\0A\0\x11\0\0"s,
        "",
    };
    for (const char* f :
         {"utf16le-bom.ini", "utf16le-no-bom.ini", "utf16be-no-bom.ini", "utf32le-bom.ini",
          "utf32be-bom.ini", "windows-1252.ini", "ctrl-z-end.ini", "utf8-line-separator.ini"})
        inputs.push_back(velmora::test::readBytes(velmora::test::fixture("ini/"s + f)));
    for (const std::string& bytes : inputs) {
        const std::string whole = decodeText(bytes, NoCharacter::Uncarriable).text;
        for (size_t cut1 = 0; cut1 <= bytes.size(); ++cut1)
            for (size_t cut2 = cut1; cut2 <= bytes.size(); ++cut2)
                ASSERT_EQ(decodedInPieces(bytes, cut1, cut2), whole)
                    << testing::PrintToString(bytes) << " cut at " << cut1 << ", " << cut2;
    }
}

}  // namespace

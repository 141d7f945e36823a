/*
 * Finds where a file's text lies, which encoding it is read in and how its lines end, reading in
 * blocks. placeOfText guesses the encoding from a sample, cuts off the end-of-file mark, then
 * settles UTF-8 against Windows-1252 by decoding the text. On top of that, layoutOfFile looks for
 * NUL and the first line end, and encodingOfFile for bytes from 0x80 up. These are separate
 * passes, so the source must allow reading an earlier offset again.
 */
#include "ini/text_layout.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ini/byte_source.h"
#include "ini/ini_source.h"
#include "ini/raw_lines.h"
#include "ini/stream_decoder.h"
#include "platform/text_file.h"
#include "platform/text_units.h"

namespace velmora::ini {

namespace {

using platform::Encoding;

constexpr char32_t kCtrlZ = 0x1A;

// Where the end-of-file mark begins: a last Ctrl-Z, one unit of the encoding, is no text.
size_t endBeforeMark(const ByteSource& bytes, size_t start, Encoding encoding) {
    const platform::UnitForm form = platform::unitForm(encoding);
    const size_t end = bytes.size();
    // With a cut last unit no mark is looked for, as in StreamDecoder::decodeUnits: UTF-16 text
    // from 2 to 9 has 7 bytes, so 9 is returned.
    if (end - start < form.width || (end - start) % form.width)
        return end;
    std::string last(form.width, '\0');
    bytes.read(end - form.width, last.data(), form.width);
    return platform::unitAt(last, form, 0) == kCtrlZ ? end - form.width : end;
}

// Reads the text's bytes piece by piece, as many as it has.
template <typename Use>
void eachPiece(const ByteSource& bytes, size_t start, size_t end, Use use) {
    std::string piece;
    for (size_t at = start; at < end;) {
        piece.resize(std::min(kBlockSize, end - at));
        // A read may give fewer bytes than asked; the piece shrinks to them so that the offset
        // stays right, and an empty one ends the loop.
        piece.resize(bytes.read(at, piece.data(), piece.size()));
        if (piece.empty() || !use(std::string_view(piece), at))
            return;
        at += piece.size();
    }
}

bool isUtf8(const ByteSource& bytes, size_t start, size_t end) {
    StreamDecoder decoder(Encoding::Utf8);
    eachPiece(bytes, start, end, [&](std::string_view piece, size_t) {
        decoder.decode(piece);
        return decoder.valid();
    });
    // A sequence cut by the text's end still waits in the decoder unjudged: a text ending in a
    // lone 0xC3 turns invalid only here.
    decoder.finish();
    return decoder.valid();
}

// The offset of the first NUL character, pieces being whole units.
std::optional<size_t> firstNul(const ByteSource& bytes, const TextLayout& layout) {
    const platform::UnitForm form = platform::unitForm(layout.encoding);
    std::optional<size_t> found;
    eachPiece(bytes, layout.start, layout.end, [&](std::string_view piece, size_t at) {
        if (form.width == 1) {
            if (const void* nul = std::memchr(piece.data(), '\0', piece.size()))
                found = at + static_cast<size_t>(static_cast<const char*>(nul) - piece.data());
        } else {
            // Compares whole units, since a zero byte is ordinary inside one: "A" in UTF-16 is
            // 0x41 and 0x00.
            for (size_t k = 0; !found && (k + 1) * form.width <= piece.size(); ++k)
                if (platform::unitAt(piece, form, k) == 0)
                    found = at + k * form.width;
        }
        return !found;
    });
    return found;
}

size_t lineAtOffset(const ByteSource& bytes, const TextLayout& layout, size_t offset) {
    RawLineReader lines(bytes, layout);
    size_t number = 1;
    while (std::optional<RawLine> line = lines.next()) {
        number = line->number;
        if (line->offset + line->length + line->end.size() > offset)
            break;
    }
    return number;
}

std::string firstLineEnd(const ByteSource& bytes, const TextLayout& layout) {
    RawLineReader lines(bytes, layout);
    while (std::optional<RawLine> line = lines.next())
        if (!line->end.empty())
            return std::string(line->end);
    return platform::encodeText("\r\n", platform::TextFormat{layout.encoding, false, "", false});
}

// Where the text lies and how the converter decodes it.
TextLayout placeOfText(const ByteSource& bytes) {
    std::string head(std::min(bytes.size(), platform::kEncodingSample), '\0');
    head.resize(bytes.read(0, head.data(), head.size()));
    const platform::EncodingGuess guess = platform::guessEncoding(head);
    TextLayout layout;
    layout.encoding = guess.encoding;
    layout.start = guess.bomSize;
    // The end found here still holds if the encoding falls back to Windows-1252 below, as both
    // have one-byte units and the same Ctrl-Z byte.
    layout.end = endBeforeMark(bytes, layout.start, guess.encoding);
    // As the converter reads it: a file that is not UTF-8 is Windows-1252, after any BOM too.
    if (guess.encoding == Encoding::Utf8 && !isUtf8(bytes, layout.start, layout.end))
        layout.encoding = Encoding::Windows1252;
    layout.fitsIn = layout.encoding;
    return layout;
}

}  // namespace

FileEncoding encodingOfFile(const ByteSource& bytes) {
    const TextLayout layout = placeOfText(bytes);
    // UTF-16 and UTF-32 start out false, because their bytes can be below 0x80 without being ASCII
    // text; the scan then stops at its first piece.
    bool ascii = !platform::isUnitEncoding(layout.encoding);
    eachPiece(bytes, layout.start, layout.end, [&](std::string_view piece, size_t) {
        ascii = ascii && std::none_of(piece.begin(), piece.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        return ascii;
    });
    return {layout.encoding, ascii};
}

TextLayout layoutOfFile(const ByteSource& bytes, const std::string& path) {
    TextLayout layout = placeOfText(bytes);
    // The line number costs another read from the start, so it is worked out only for the refusal.
    if (std::optional<size_t> nul = firstNul(bytes, layout))
        throw platform::notATextFile(path, lineAtOffset(bytes, layout, *nul));
    layout.lineEnd = firstLineEnd(bytes, layout);
    return layout;
}

TextLayout layoutOfView(const ByteSource& bytes, platform::Encoding fitsIn) {
    return TextLayout{Encoding::Utf8, fitsIn, 0, bytes.size(), "\n"};
}

}  // namespace velmora::ini

#include "ini/stream_decoder.h"

namespace velmora::ini {

namespace {

using platform::Encoding;

constexpr unsigned char kCtrlZ = 0x1A;
constexpr char32_t kNoCharacter = platform::characterFor(platform::NoCharacter::Uncarriable);

// Where the UTF-8 bytes stop holding whole characters: before a lead byte whose sequence the
// end cuts.
size_t wholeCharacters(std::string_view s) {
    size_t i = s.size();
    for (size_t back = 0; back < 3 && i > 0; ++back) {
        auto c = static_cast<unsigned char>(s[i - 1]);
        if ((c & 0xC0) != 0x80) {
            if (c < 0xC0)
                return s.size();
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return i - 1 + len > s.size() ? i - 1 : s.size();
        }
        --i;
    }
    return s.size();
}

}  // namespace

StreamDecoder::StreamDecoder(Encoding encoding)
    : encoding_(encoding), form_(platform::unitForm(encoding)), units_(form_.width, kNoCharacter) {}

std::string_view StreamDecoder::decode(std::string_view bytes) {
    std::string_view data = bytes;
    if (!carry_.empty()) {
        joined_.assign(carry_);
        joined_.append(bytes);
        carry_.clear();
        data = joined_;
    }
    out_.clear();
    if (form_.width > 1) {
        decodeUnits(data, false);
        return out_;
    }
    // A last Ctrl-Z waits: at the end of the file it is no text.
    size_t keep = data.size();
    if (keep > 0 && static_cast<unsigned char>(data[keep - 1]) == kCtrlZ)
        --keep;
    if (encoding_ == Encoding::Windows1252) {
        carry_.assign(data.substr(keep));
        decodeWindows1252(data.substr(0, keep));
        return out_;
    }
    size_t whole = wholeCharacters(data.substr(0, keep));
    std::string_view text = data.substr(0, whole);
    valid_ = valid_ && platform::isValidUtf8(text);
    carry_.assign(data.substr(whole));
    return text;
}

std::string_view StreamDecoder::finish() {
    out_.clear();
    std::string_view rest = carry_;
    if (form_.width > 1) {
        decodeUnits(rest, true);
        carry_.clear();
        return out_;
    }
    if (!rest.empty() && static_cast<unsigned char>(rest.back()) == kCtrlZ)
        rest.remove_suffix(1);
    if (encoding_ == Encoding::Windows1252) {
        decodeWindows1252(rest);
    } else {
        valid_ = valid_ && platform::isValidUtf8(rest);
        out_.assign(rest);
    }
    carry_.clear();
    return out_;
}

void StreamDecoder::decodeWindows1252(std::string_view data) {
    out_.reserve(data.size() + data.size() / 2);
    for (char c : data) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out_ += c;
        else
            platform::appendUtf8(out_, platform::windows1252ToUnicode(b));
    }
}

// A last Ctrl-Z unit and a cut unit wait for more; at the end the Ctrl-Z is dropped when no cut
// unit follows it, and a cut unit or a lone surrogate is no character.
void StreamDecoder::decodeUnits(std::string_view data, bool last) {
    const size_t width = form_.width;
    size_t units = data.size() / width;
    const bool cut = data.size() % width != 0;
    bool markWaits =
        units > 0 && platform::unitAt(data, form_, units - 1) == kCtrlZ && (!last || !cut);
    if (markWaits)
        --units;
    out_.reserve(out_.size() + units * 3 / width + 8);
    for (size_t k = 0; k < units; ++k) units_.put(platform::unitAt(data, form_, k), out_);
    if (!last) {
        carry_.assign(data.substr(units * width));
        return;
    }
    units_.finish(out_);
    if (cut)
        platform::appendUtf8(out_, kNoCharacter);
}

}  // namespace velmora::ini

#include "ini/stream_decoder.h"

namespace velmora::ini {

namespace {

using platform::Encoding;

constexpr unsigned char kCtrlZ = 0x1A;
constexpr char32_t kNoCharacter = platform::characterFor(platform::NoCharacter::Uncarriable);

bool isSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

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

StreamDecoder::StreamDecoder(Encoding encoding) : encoding_(encoding) {
    if (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE)
        width_ = 2;
    else if (encoding == Encoding::Utf32LE || encoding == Encoding::Utf32BE)
        width_ = 4;
    bigEndian_ = encoding == Encoding::Utf16BE || encoding == Encoding::Utf32BE;
}

std::string_view StreamDecoder::decode(std::string_view bytes) {
    std::string_view data = bytes;
    if (!carry_.empty()) {
        joined_.assign(carry_);
        joined_.append(bytes);
        carry_.clear();
        data = joined_;
    }
    out_.clear();
    if (width_ > 1) {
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
    if (width_ > 1) {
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

void StreamDecoder::putUnit(char32_t u) {
    if (width_ == 4) {
        platform::appendUtf8(out_, u > 0x10FFFF || isSurrogate(u) ? kNoCharacter : u);
        return;
    }
    if (highSurrogate_) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
            platform::appendUtf8(
                out_, 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (u - 0xDC00));
            highSurrogate_ = 0;
            return;
        }
        platform::appendUtf8(out_, kNoCharacter);
        highSurrogate_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF)
        highSurrogate_ = static_cast<char16_t>(u);
    else
        platform::appendUtf8(out_, isSurrogate(u) ? kNoCharacter : u);
}

// A last Ctrl-Z unit and a cut unit wait for more; at the end the Ctrl-Z is dropped when no cut
// unit follows it, and a cut unit or a lone surrogate is no character.
void StreamDecoder::decodeUnits(std::string_view data, bool last) {
    auto unitAt = [&](size_t k) {
        char32_t u = 0;
        for (size_t i = 0; i < width_; ++i) {
            size_t at = k * width_ + (bigEndian_ ? i : width_ - 1 - i);
            u = (u << 8) | static_cast<unsigned char>(data[at]);
        }
        return u;
    };
    size_t units = data.size() / width_;
    const bool cut = data.size() % width_ != 0;
    bool markWaits = units > 0 && unitAt(units - 1) == kCtrlZ && (!last || !cut);
    if (markWaits)
        --units;
    out_.reserve(out_.size() + units * 3 / width_ + 8);
    for (size_t k = 0; k < units; ++k) putUnit(unitAt(k));
    if (!last) {
        carry_.assign(data.substr(units * width_));
        return;
    }
    if (highSurrogate_) {
        platform::appendUtf8(out_, kNoCharacter);
        highSurrogate_ = 0;
    }
    if (cut)
        platform::appendUtf8(out_, kNoCharacter);
}

}  // namespace velmora::ini

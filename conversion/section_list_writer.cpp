#include "conversion/section_list_writer.h"

#include <array>
#include <cerrno>
#include <string>

#include "platform/write_all.h"

namespace modConvert {

namespace {

using velmora::ini::ScannedLine;

constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    t['&'] = t['<'] = t['>'] = t['\r'] = true;
    return t;
}();

std::string_view escapeOf(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return "&#13;";
    }
}

// A leaf element whose tags are given; without text it is written empty, as an element without
// children is.
void leaf(std::string& to, std::string_view openTag, std::string_view closeTag,
          std::string_view emptyTag, std::string_view text) {
    if (text.empty()) {
        to.append(emptyTag);
        return;
    }
    to.append(openTag);
    ByteOut::appendEscaped(to, text);
    to.append(closeTag);
}

void name(std::string& to, std::string_view text) {
    leaf(to, "<Name>", "</Name>", "<Name/>", text);
}

void count(std::string& to, size_t n) {
    to.append("<Count>");
    to.append(std::to_string(n));
    to.append("</Count>");
}

velmora::Error changedMeanwhile() {
    return velmora::Error(EBUSY, "The INI file changed while it was converted");
}

}  // namespace

void ByteOut::appendEscaped(std::string& to, std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !kEscaped[static_cast<unsigned char>(*p)]) ++p;
        to.append(run, static_cast<size_t>(p - run));
        if (p < end)
            to += escapeOf(*p++);
    }
}

void ByteOut::flush(bool always) {
    if (buffer_.empty() || (!always && buffer_.size() < kChunkSize))
        return;
    if (!velmora::platform::writeAll(fd_, buffer_))
        throw WriteFailed{errno};
    buffer_.clear();
}

SectionListWriter::SectionListWriter(const Survey& survey, ByteOut& out)
    : survey_(survey), out_(out) {
    std::string& b = out_.buffer();
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList>";
    count(b, survey_.sections);
}

void SectionListWriter::header(const ScannedLine& l) {
    closeSection();
    if (l.uncarriable || l.overlong || index_ >= survey_.sections)
        throw changedMeanwhile();
    std::string& b = out_.buffer();
    b.append("<Section>");
    name(b, l.name);
    b.append("<KeyList>");
    open_ = true;
    keys_ = 0;
    large_ = nextLarge_ < survey_.large.size() && survey_.large[nextLarge_].index == index_;
    if (large_)
        count(b, survey_.large[nextLarge_].keys);
    held_.clear();
    ++index_;
}

void SectionListWriter::entry(const ScannedLine& l) {
    if (l.uncarriable || l.overlong)
        throw changedMeanwhile();
    std::string& to = large_ ? out_.buffer() : held_;
    to.append("<Key>");
    name(to, l.name);
    leaf(to, "<Value>", "</Value></Key>", "<Value/></Key>", l.value);
    ++keys_;
    if (large_)
        out_.flush();
}

void SectionListWriter::closeSection() {
    if (!open_)
        return;
    open_ = false;
    std::string& b = out_.buffer();
    if (large_) {
        if (keys_ != survey_.large[nextLarge_++].keys)
            throw changedMeanwhile();
    } else {
        count(b, keys_);
        b += held_;
    }
    b.append("</KeyList></Section>");
    out_.flush();
}

void SectionListWriter::finish() {
    closeSection();
    if (index_ != survey_.sections || nextLarge_ != survey_.large.size())
        throw changedMeanwhile();
    std::string& b = out_.buffer();
    b.append("</SectionList></INISchema>\n");
    out_.flush(true);
}

}  // namespace modConvert

#include "conversion/section_list_writer.h"

#include <array>
#include <cerrno>
#include <string>

#include "document/section_list.h"
#include "platform/write_all.h"

namespace modConvert {

namespace {

namespace names = velmora::sectionlist;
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

void open(std::string& to, std::string_view name) {
    to += '<';
    to += name;
    to += '>';
}

void close(std::string& to, std::string_view name) {
    to += "</";
    to += name;
    to += '>';
}

// A leaf element; without text it is written empty, as an element without children is.
void leaf(std::string& to, std::string_view name, std::string_view text) {
    if (text.empty()) {
        to += '<';
        to += name;
        to += "/>";
        return;
    }
    open(to, name);
    ByteOut::appendEscaped(to, text);
    close(to, name);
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
    b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    open(b, names::kINISchema);
    open(b, names::kSectionList);
    leaf(b, names::kCount, std::to_string(survey_.sections));
}

void SectionListWriter::header(const ScannedLine& l) {
    closeSection();
    if (l.uncarriable || l.overlong || index_ >= survey_.sections)
        throw changedMeanwhile();
    std::string& b = out_.buffer();
    open(b, names::kSection);
    leaf(b, names::kName, l.name);
    open(b, names::kKeyList);
    open_ = true;
    keys_ = 0;
    large_ = nextLarge_ < survey_.large.size() && survey_.large[nextLarge_].index == index_;
    if (large_)
        leaf(b, names::kCount, std::to_string(survey_.large[nextLarge_].keys));
    held_.clear();
    ++index_;
}

void SectionListWriter::entry(const ScannedLine& l) {
    if (l.uncarriable || l.overlong)
        throw changedMeanwhile();
    std::string& to = large_ ? out_.buffer() : held_;
    open(to, names::kKey);
    leaf(to, names::kName, l.name);
    leaf(to, names::kValue, l.value);
    close(to, names::kKey);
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
        leaf(b, names::kCount, std::to_string(keys_));
        b += held_;
    }
    close(b, names::kKeyList);
    close(b, names::kSection);
    out_.flush();
}

void SectionListWriter::finish() {
    closeSection();
    if (index_ != survey_.sections || nextLarge_ != survey_.large.size())
        throw changedMeanwhile();
    std::string& b = out_.buffer();
    close(b, names::kSectionList);
    close(b, names::kINISchema);
    b += '\n';
    out_.flush(true);
}

}  // namespace modConvert

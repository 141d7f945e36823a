#include "conversion/section_list_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/write_all.h"
#include "platform/xml_text.h"

namespace velmora::conversion {

namespace {

using velmora::ini::ScannedLine;

char* copy(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// A tag, of a length known where it is written, so that its copy is a few moves, not a call.
template <size_t N>
char* copy(char* out, const char (&tag)[N]) {
    std::memcpy(out, tag, N - 1);
    return out + N - 1;
}

// A leaf element whose tags are given; without text it is written empty, as an element without
// children is. Needs room for the tags and 5 bytes a byte of text.
template <size_t Open, size_t Close, size_t Empty>
char* leaf(char* out, const char (&openTag)[Open], const char (&closeTag)[Close],
           const char (&emptyTag)[Empty], std::string_view text) {
    if (text.empty())
        return copy(out, emptyTag);
    out = copy(out, openTag);
    out = velmora::platform::escapeText(text, out);
    return copy(out, closeTag);
}

constexpr size_t kTagRoom = 64;

// Room for the escaped text: exact for a long one, so that a long value takes no more.
size_t escapedRoom(std::string_view s) {
    return s.size() < 4096 ? 5 * s.size() : velmora::platform::escapedSize(s);
}

void count(Bytes& to, size_t n) {
    std::string digits = std::to_string(n);
    char* out = to.room(digits.size() + kTagRoom);
    out = copy(out, "<Count>");
    out = copy(out, digits);
    to.commit(copy(out, "</Count>"));
}

}  // namespace

void Bytes::grow(size_t atLeast) {
    size_t capacity = std::max(atLeast, 2 * capacity_);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_)
        std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

// A descriptor handed over may be written at its own offset already.
ByteOut::ByteOut(int fd) : fd_(fd), written_(std::max(::lseek(fd, 0, SEEK_CUR), off_t{0})) {
    bytes_.room(kChunkSize + 4096);
}

void ByteOut::flush(bool always) {
    if (bytes_.size() == 0 || (!always && bytes_.size() < kChunkSize))
        return;
    if (!velmora::platform::writeAll(fd_, bytes_.view()))
        throw WriteFailed{errno};
    // The disk starts on each piece while the next is made.
    velmora::platform::startWriteback(fd_, written_, static_cast<off_t>(bytes_.size()));
    written_ += static_cast<off_t>(bytes_.size());
    bytes_.clear();
}

SectionListWriter::SectionListWriter(const Survey& survey, ByteOut& out)
    : survey_(survey), out_(out) {
    Bytes& b = out_.bytes();
    b.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList>");
    count(b, survey_.sections);
}

void SectionListWriter::header(const ScannedLine& l) {
    closeSection();
    if (l.uncarriable || l.overlong || index_ >= survey_.sections)
        throw changedMeanwhile();
    Bytes& b = out_.bytes();
    char* out = b.room(escapedRoom(l.name) + kTagRoom);
    out = copy(out, "<Section>");
    out = leaf(out, "<Name>", "</Name>", "<Name/>", l.name);
    b.commit(copy(out, "<KeyList>"));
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
    Bytes& to = large_ ? out_.bytes() : held_;
    char* out = to.room(escapedRoom(l.name) + escapedRoom(l.value) + kTagRoom);
    out = copy(out, "<Key>");
    out = leaf(out, "<Name>", "</Name>", "<Name/>", l.name);
    to.commit(leaf(out, "<Value>", "</Value></Key>", "<Value/></Key>", l.value));
    ++keys_;
    if (large_)
        out_.flush();
}

void SectionListWriter::closeSection() {
    if (!open_)
        return;
    open_ = false;
    Bytes& b = out_.bytes();
    if (large_) {
        if (keys_ != survey_.large[nextLarge_++].keys)
            throw changedMeanwhile();
    } else {
        count(b, keys_);
        b.put(held_.view());
    }
    b.put("</KeyList></Section>");
    out_.flush();
}

void SectionListWriter::finish() {
    closeSection();
    if (index_ != survey_.sections || nextLarge_ != survey_.large.size())
        throw changedMeanwhile();
    out_.bytes().put("</SectionList></INISchema>\n");
    out_.flush(true);
}

}  // namespace velmora::conversion

#include "ini/section_scan.h"

#include <algorithm>
#include <cstring>

#include "ini/ini_source.h"
#include "ini/line_kind.h"
#include "ini/line_scan.h"
#include "ini/stream_decoder.h"

namespace velmora::ini {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

size_t countNonBlank(std::string_view s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !isBlank(c); }));
}

// A name and a value of at most kLongestHeld each, an "=" and two brackets at most.
constexpr size_t kHeldLimit = 2 * kLongestHeld + 2;

}  // namespace

void SectionScanner::feed(std::string_view text) {
    // Lines are looked into only where a piece holds such a character, which is seldom.
    pieceClean_ = !check_ || !platform::hasCharXmlCannotCarry(text);
    lines_.feed(text, *this);
    // The piece goes when the next is read: a line it began is held on.
    if (!direct_.empty()) {
        held_.assign(direct_);
        direct_ = {};
    }
}

void SectionScanner::part(std::string_view s, size_t line) {
    lineClean_ = lineClean_ && pieceClean_;
    if (check_ && !nulLine_ && std::memchr(s.data(), '\0', s.size()))
        nulLine_ = line;
    if (state_ == State::Lead) {
        size_t i = 0;
        while (i < s.size() && isBlank(s[i])) leadTab_ |= s[i++] == '\t';
        if (i == s.size())
            return;
        const char c = s[i];
        maybeHeader_ = c == '[' && !leadTab_;
        if (!maybeHeader_ && (!inSection_ || c == ';' || c == '#')) {
            state_ = State::Skipped;
            return;
        }
        state_ = State::Held;
        s.remove_prefix(i);
        // A tab in the lead keeps the line from being a header; the blanks themselves are
        // trimmed from whatever the line is.
        if (!leadTab_) {
            direct_ = s;
            return;
        }
        held_.assign("\t");
    }
    if (state_ == State::Held)
        hold(s);
    else if (state_ == State::Overlong)
        overflow(s);
}

void SectionScanner::hold(std::string_view s) {
    if (!direct_.empty()) {
        held_.assign(direct_);
        direct_ = {};
    }
    if (held_.size() + s.size() <= kHeldLimit) {
        held_.append(s);
        return;
    }
    if (nonBlank_ == 0)
        nonBlank_ = countNonBlank(held_);
    nonBlank_ += countNonBlank(s);
    if (nonBlank_ <= kHeldLimit) {
        held_.append(s);
        return;
    }
    state_ = State::Overlong;
    uncarriable_ = !lineClean_ && platform::hasCharXmlCannotCarry(held_);
    std::string_view kept = trimSpaces(held_);
    lastNonSpace_ = kept.empty() ? '\0' : kept.back();
    std::string().swap(held_);
    overflow(s);
}

// Pieces hold whole characters, so a character is never cut between two.
void SectionScanner::overflow(std::string_view s) {
    uncarriable_ = uncarriable_ || (!pieceClean_ && platform::hasCharXmlCannotCarry(s));
    size_t last = s.find_last_not_of(' ');
    if (last != std::string_view::npos)
        lastNonSpace_ = s[last];
}

void SectionScanner::end(size_t line) {
    if (state_ == State::Held)
        deliverHeld(line);
    else if (state_ == State::Overlong)
        deliverOverlong(line);
    state_ = State::Lead;
    leadTab_ = maybeHeader_ = false;
    direct_ = {};
    held_.clear();
    if (held_.capacity() > kBlockSize)
        std::string().swap(held_);
    nonBlank_ = 0;
    uncarriable_ = false;
    lineClean_ = true;
}

// Most lines lie whole within a piece free of characters XML cannot carry, short enough to hold:
// such a line is what it is at once, without the line's state between parts.
void SectionScanner::whole(std::string_view s, size_t line) {
    if (!pieceClean_ || s.size() > kHeldLimit) {
        if (!s.empty())
            part(s, line);
        end(line);
        return;
    }
    deliver(s, line);
}

void SectionScanner::deliverHeld(size_t line) {
    deliver(direct_.empty() ? std::string_view(held_) : direct_, line);
}

// The blanks before the line's first character are left out of any header or entry, so a line
// is read alike with or without them.
void SectionScanner::deliver(std::string_view text, size_t line) {
    LineShape shape = classifyLine(text);
    ScannedLine scanned;
    scanned.number = line;
    if (shape.kind == LineKind::Header) {
        inSection_ = true;
        scanned.name = headerName(text, shape);
        scanned.uncarriable = !lineClean_ && platform::hasCharXmlCannotCarry(scanned.name);
        sink_.header(scanned);
    } else if (shape.kind == LineKind::Entry && inSection_) {
        scanned.name = entryKey(text, shape);
        scanned.value = entryValue(text, shape);
        scanned.length = shape.end - shape.start;
        scanned.uncarriable =
            !lineClean_ && platform::hasCharXmlCannotCarry(entryText(text, shape));
        sink_.entry(scanned);
    }
}

// Too long to hold, but what it is still follows from its first and last characters: the blanks
// and brackets around a name or an entry are no character XML cannot carry.
void SectionScanner::deliverOverlong(size_t line) {
    ScannedLine scanned;
    scanned.number = line;
    scanned.uncarriable = uncarriable_;
    scanned.overlong = true;
    if (maybeHeader_ && lastNonSpace_ == ']') {
        inSection_ = true;
        sink_.header(scanned);
    } else if (inSection_) {
        sink_.entry(scanned);
    }
}

ScanOutcome scanSections(IniSource& source, platform::Encoding encoding, SectionSink& sink,
                         bool check, const char* stage, platform::Progress progress) {
    StreamDecoder decoder(encoding);
    SectionScanner scanner(sink, check);
    std::string block;
    source.rewind();
    progress.begin(stage, source.size());
    progress.add(source.guess().bomSize);
    while (source.read(block)) {
        progress.add(block.size());
        if (progress.stopRequested())
            return {true, 0, true};
        scanner.feed(decoder.decode(block));
        if (!decoder.valid())
            return {false, 0};
        if (scanner.nulLine())
            return {true, scanner.nulLine()};
    }
    scanner.feed(decoder.finish());
    if (!decoder.valid())
        return {false, 0};
    scanner.finish();
    return {true, scanner.nulLine()};
}

}  // namespace velmora::ini

/*
 * Turns a document's events back into XML text, gathered in a buffer and written to the descriptor
 * in pieces of about a megabyte. Start tags are counted, and where the count meets the next
 * replacement the new value is written and the old content's events are dropped up to the matching
 * end tag. The first write error is kept while events go on, so finish() has to come last, both to
 * write the remainder and to report that error.
 */
#include "values/value_copy.h"

#include <cerrno>

#include "platform/write_all.h"
#include "platform/xml_text.h"

namespace velmora::values {

namespace {

constexpr size_t kChunk = 1 << 20;

}  // namespace

ValueCopy::ValueCopy(int fd, size_t element, std::string_view value)
    : ValueCopy(fd, element == 0 ? std::vector<Replacement>{}
                                 : std::vector<Replacement>{{element, value}}) {
    // Kept for replaceNext(), as a view: the caller's text must outlive the copy.
    value_ = value;
}

ValueCopy::ValueCopy(int fd, std::vector<Replacement> replacements)
    : fd_(fd), replacements_(std::move(replacements)) {
    buffer_.reserve(kChunk + 4096);
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void ValueCopy::flushIfFull() {
    if (buffer_.size() < kChunk)
        return;
    if (!error_ && !platform::writeAll(fd_, buffer_))
        error_ = errno;
    // Cleared after a failure too, so the buffer does not grow while the remaining events pass.
    buffer_.clear();
}

void ValueCopy::put(std::string_view s) {
    buffer_.append(s);
}

// As the tree's save escapes text in UTF-8: & < > and a carriage return.
void ValueCopy::escaped(std::string_view s) {
    platform::appendEscapedText(buffer_, s);
    flushIfFull();
}

// The '>' waits for the first content, so that an element ending without any can be written as
// "<name/>".
void ValueCopy::closeStartTag() {
    if (startTagOpen_) {
        buffer_ += '>';
        startTagOpen_ = false;
    }
}

void ValueCopy::startElement(const xml::StartTag& tag) {
    if (skipping_) {
        // Counted still, as the searches count every element.
        ++elements_;
        ++skipping_;
        return;
    }
    closeStartTag();
    ++elements_;
    buffer_ += '<';
    put(tag.name);
    open_.push_back(tag.name);
    // A value set before the third start tag becomes {3, value} here, and next_ points at it, so
    // the test below matches at once.
    if (pending_) {
        replacements_.push_back({elements_, *pending_});
        next_ = replacements_.size() - 1;
        pending_.reset();
    }
    // Only the replacement at next_ is compared: one whose element was already passed, or lies
    // inside replaced content, would never match and would block those after it.
    if (next_ >= replacements_.size() || replacements_[next_].element != elements_) {
        startTagOpen_ = true;
        return;
    }
    // The replaced element: its content goes, the value takes its place.
    std::string_view value = replacements_[next_++].value;
    // 1 stands for the replaced element itself. A child raises it to 2 and its end brings it back
    // to 1, so the element's own end tag is still written.
    skipping_ = 1;
    if (value.empty()) {
        startTagOpen_ = true;
        return;
    }
    buffer_ += '>';
    escaped(value);
}

void ValueCopy::replaceNext() {
    if (replacements_.empty())
        pending_ = value_;
}

void ValueCopy::replaceNext(std::string_view value) {
    // The first claim wins; a replacement still to come also keeps this one out.
    if (!pending_ && next_ >= replacements_.size())
        pending_ = value;
}

void ValueCopy::endElement() {
    if (skipping_ > 1) {
        --skipping_;
        return;
    }
    skipping_ = 0;
    std::string_view name = open_.back();
    open_.pop_back();
    if (startTagOpen_) {
        put("/>");
        startTagOpen_ = false;
    } else {
        put("</");
        put(name);
        buffer_ += '>';
    }
    if (open_.empty())
        buffer_ += '\n';
    flushIfFull();
}

void ValueCopy::text(std::string_view piece) {
    if (skipping_)
        return;
    closeStartTag();
    escaped(piece);
}

void ValueCopy::cdata(std::string_view) {
    // The search sends a document with CDATA to the tree.
    stop();
}

void ValueCopy::comment(std::string_view content) {
    if (skipping_)
        return;
    closeStartTag();
    put("<!--");
    put(content);
    put("-->");
    flushIfFull();
}

void ValueCopy::instruction(std::string_view target, std::optional<std::string_view> data) {
    if (skipping_)
        return;
    closeStartTag();
    put("<?");
    put(target);
    if (data) {
        buffer_ += ' ';
        put(*data);
    }
    put("?>");
    flushIfFull();
}

bool ValueCopy::finish() {
    if (error_) {
        // Other calls may have changed errno since the write failed.
        errno = error_;
        return false;
    }
    if (!platform::writeAll(fd_, buffer_)) {
        error_ = errno;
        errno = error_;
        return false;
    }
    buffer_.clear();
    return true;
}

}  // namespace velmora::values

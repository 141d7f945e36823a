/*
 * Feeds each piece of a new text to the line builder and, once a Value is looked for, to a scan
 * for its place; finish consumes the builder and returns both results.
 */
#include "window/text_view.h"

#include <cerrno>
#include <utility>

#include "platform/error.h"

#include "textview/view/plain_text_view.h"

namespace velmora::window {

std::string viewText(const PlainTextView& view) {
    return view.toUtf8();
}

void refuseUnreadText(const textview::TextLines& lines) {
    if (lines.readBackFailed())
        throw Error(EIO,
                    "Part of the text could not be read back from its temporary file, so "
                    "nothing was saved");
}

bool isEmpty(const PlainTextView& view) {
    // Two empty lines are not empty: they hold a line break.
    return view.lineCount() == 0 || (view.lineCount() == 1 && view.lineView(0).isEmpty());
}

bool sameText(const textview::TextLines& a, const textview::TextLines& b) {
    const qsizetype size = a.characterCount();
    // The size check comes first because "ab" against "abc" also has a common prefix of 2, all of
    // a.
    return size == b.characterCount() && textview::TextLines::differenceOf(a, b).prefix == size;
}

// Call before the first append: the scan counts lines only from the pieces it is fed.
void ViewFill::lookFor(std::string section, std::string key) {
    section_ = std::move(section);
    key_ = std::move(key);
    scan_ = std::make_unique<ValuePlaceScan>(section_, key_);
}

void ViewFill::append(std::string_view piece) {
    builder_.append(piece);
    if (scan_)
        scan_->feed(piece);
}

void ViewFill::restart() {
    builder_ = textview::TextLinesBuilder(like_);
    // A used scan keeps its line count and open elements, so the names are kept to make a new one.
    if (scan_)
        scan_ = std::make_unique<ValuePlaceScan>(section_, key_);
}

ViewFill::Filled ViewFill::finish() && {
    Filled filled{std::move(builder_).finish(), std::nullopt};
    if (scan_)
        filled.place = scan_->finish();
    return filled;
}

}  // namespace velmora::window

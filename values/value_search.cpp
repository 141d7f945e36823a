/*
 * Follows a document's events by depth and finds a value without building a tree: Sections at
 * depth 3, their children at 4, Keys at 5 and a Key's children at 6. The first element child of a
 * Section or Key is its name, and the last one holds its content, whatever those children are
 * called. As the last child is known only when its parent ends, answers are held provisionally and
 * passed up from Key to candidate to result. Elements are counted to the end of the pass, even
 * after the answer is settled.
 */
#include "values/value_search.h"

#include <cstring>

#include "document/section_list.h"

namespace velmora::values {

namespace names = velmora::sectionlist;

void ValueSearch::NameMatch::add(std::string_view piece) {
    if (!equal)
        return;
    // The subtraction cannot wrap: at passes the sought length only when equal turns false, and
    // then the early return applies. For "Main", the pieces "Ma" and "in" bring at to 4, a match;
    // "Mai" alone stays equal but stops at 3, which matches() rejects.
    equal = sought->size() - at >= piece.size() &&
            std::memcmp(sought->data() + at, piece.data(), piece.size()) == 0;
    at += piece.size();
}

// Both names are held by reference, so the caller's strings must outlive the search.
ValueSearch::ValueSearch(const std::string& section, const std::string& key, bool copying)
    : section_(section), key_(key), copying_(copying) {}

SearchResult ValueSearch::result() const {
    return result_;
}

bool ValueSearch::startedLikelyValue() const {
    // Only likely, since a third element child of the Key, or a later element child of the
    // Section, would still displace this one.
    return depth_ == 6 && valueOpen_ && entry_.elements == 2 && sectionEqual_ && !done_;
}

void ValueSearch::startDocument(bool plainDeclaration) {
    if (copying_ && !plainDeclaration)
        stop();
}

// A child node of the element open now.
void ValueSearch::child() {
    // A depth of 0 means that no Section is being read; without the second test, nodes outside the
    // root would match it.
    if (sectionEl_.depth == depth_ && depth_ != 0)
        sectionEl_.hasChild = true;
    if (entry_.depth == depth_ && depth_ != 0)
        entry_.hasChild = true;
}

void ValueSearch::startElement(const xml::StartTag& tag) {
    if (tag.namespaced)
        return stop();
    if (copying_ && (tag.attributes || tag.prefixed))
        return stop();
    // Must run before depth_ grows, while it is still the parent's depth.
    child();
    ++elements_;
    ++depth_;
    auto named = [&](const char* name) { return !tag.prefixed && tag.name == name; };
    switch (depth_) {
        case 1:
            inSchema_ = named(names::kINISchema);
            break;
        case 2:
            inList_ = inSchema_ && named(names::kSectionList);
            break;
        case 3:
            if (inList_ && !done_ && named(names::kSection)) {
                sectionEl_ = {3, false, 0};
                sectionEqual_ = false;
            }
            break;
        case 4:
            if (sectionEl_.depth == 3)
                startInSection();
            break;
        case 5:
            if (inCandidate_ && !candidateDone_ && named(names::kKey)) {
                entry_ = {5, false, 0};
                keyEqual_ = false;
            }
            break;
        case 6:
            if (entry_.depth == 5)
                startInEntry();
            break;
        default:
            break;
    }
}

void ValueSearch::startInSection() {
    ++sectionEl_.elements;
    bool first = sectionEl_.elements == 1;
    if (first) {
        sectionName_.start(section_, 4);
        nameOpen_ = true;
    }
    // The first child's text is not compared until it ends, so its Keys are searched in case it is
    // also the last. Each later child of an equal Section starts afresh: with children Name, A and
    // B, what A gave is dropped when B starts.
    inCandidate_ = first || sectionEqual_;
    if (inCandidate_) {
        candidate_ = {};
        candidateDone_ = false;
    }
}

void ValueSearch::startInEntry() {
    ++entry_.elements;
    if (entry_.elements == 1) {
        keyName_.start(key_, 6);
        nameElement_ = elements_;
    } else if (keyEqual_) {
        valueOpen_ = true;
        valueElement_ = elements_;
        value_.clear();
    }
}

// Each later child overwrites lastValue_, so a Key with the children "Color", "red" and "blue"
// gives "blue".
void ValueSearch::endInEntry() {
    if (entry_.elements == 1 && keyName_.depth != 0) {
        keyEqual_ = keyName_.matches();
        keyName_.depth = 0;
        if (keyEqual_) {
            // That child may also be the last: its text is then the name.
            lastValue_ = key_;
            lastValueElement_ = nameElement_;
        }
    } else if (valueOpen_) {
        lastValue_ = std::move(value_);
        value_.clear();
        lastValueElement_ = valueElement_;
        valueOpen_ = false;
    }
}

// A Key with no child nodes at all settles the candidate as NodeMissing, even if an equal Key
// follows. Otherwise the first equal Key settles it, and later ones are not looked at.
void ValueSearch::endEntry() {
    if (!entry_.hasChild) {
        candidate_ = {SearchResult::Kind::NodeMissing, {}, 0};
        candidateDone_ = true;
    } else if (keyEqual_) {
        candidate_ = {SearchResult::Kind::Found, std::move(lastValue_), lastValueElement_};
        candidateDone_ = true;
    }
    entry_ = {};
    keyEqual_ = false;
}

void ValueSearch::endSection() {
    if (!sectionEl_.hasChild) {
        result_ = {SearchResult::Kind::NodeMissing, {}, 0};
        done_ = true;
    } else if (sectionEqual_) {
        // Taken even when no Key matched: the first equal Section decides, and a later one of the
        // same name is not searched.
        result_ = std::move(candidate_);
        done_ = true;
    }
    sectionEl_ = {};
    sectionEqual_ = false;
}

void ValueSearch::endElement() {
    switch (depth_) {
        case 2:
            inList_ = false;
            break;
        case 3:
            if (sectionEl_.depth == 3)
                endSection();
            break;
        case 4:
            // Settled before the next sibling starts, as startInSection() depends on it.
            if (nameOpen_) {
                sectionEqual_ = sectionName_.matches();
                sectionName_.depth = 0;
                nameOpen_ = false;
            }
            inCandidate_ = false;
            break;
        case 5:
            if (entry_.depth == 5)
                endEntry();
            break;
        case 6:
            if (entry_.depth == 5)
                endInEntry();
            break;
        default:
            break;
    }
    --depth_;
}

// Text at any depth below an open name or value counts towards it: "a<b>c</b>" reads as "ac".
void ValueSearch::textPiece(std::string_view piece) {
    child();
    if (nameOpen_)
        sectionName_.add(piece);
    if (keyName_.depth != 0)
        keyName_.add(piece);
    if (valueOpen_)
        value_.append(piece);
}

void ValueSearch::text(std::string_view piece) {
    textPiece(piece);
}

void ValueSearch::cdata(std::string_view piece) {
    if (copying_)
        return stop();
    textPiece(piece);
}

void ValueSearch::comment(std::string_view) {
    if (copying_ && depth_ == 0)
        return stop();
    // A comment counts as a child node, so a Key holding just a comment is passed over and not
    // reported as NodeMissing.
    child();
}

void ValueSearch::instruction(std::string_view, std::optional<std::string_view>) {
    if (copying_ && depth_ == 0)
        return stop();
    child();
}

}  // namespace velmora::values

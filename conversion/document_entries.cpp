/*
 * Turns the parser's element events into section and key calls on a sink, going by depth: root 1,
 * SectionList 2, Section 3, its children 4, Key 5, its children 6. Start events set flags and
 * choose the string that text is gathered in; end events hand finished strings to the sink and
 * clear the flags. Once a fault is kept or the sink is done, little more than the depth is still
 * followed.
 */
#include "conversion/document_entries.h"

#include "document/section_list.h"

namespace velmora::conversion {

namespace names = velmora::sectionlist;

// The read goes on to the end, so that a document that is not well-formed is refused as such.
void DocumentEntries::refuse(std::string why) {
    // The first fault wins, since later ones may only follow from it.
    if (!fault_)
        fault_ = std::move(why);
}

std::string DocumentEntries::sectionWord() const {
    return "section " + std::to_string(sections_);
}

void DocumentEntries::startElement(const xml::StartTag& tag) {
    // Raised before any early return, so that it stays matched with endElement, which lowers it on
    // both of its ways out.
    ++depth_;
    if (tag.namespaced)
        refuse("it uses XML namespaces");
    if (fault_ || sink_.done())
        return;
    const bool plain = !tag.prefixed;
    switch (depth_) {
        case 1:
            if (!plain || tag.name != names::kINISchema)
                refuse("its root element is '" + std::string(tag.name) + "', not INISchema");
            break;
        case 2:
            // A second SectionList under the root is read too, and the section numbers run on from
            // the first.
            inList_ = plain && tag.name == names::kSectionList;
            break;
        case 3:
            if (inList_ && plain && tag.name == names::kSection) {
                inSection_ = true;
                ++sections_;
                sectionChildren_ = keys_ = 0;
            }
            break;
        case 4:
            if (inSection_)
                startInSection();
            break;
        case 5:
            if (inKeyList_ && plain && tag.name == names::kKey) {
                inKey_ = true;
                ++keys_;
                keyChildren_ = 0;
            }
            break;
        case 6:
            if (inKey_)
                startInKey();
            break;
        default:
            break;
    }
}

// Position alone decides here: unlike Section and Key, these children are not checked by name.
void DocumentEntries::startInSection() {
    ++sectionChildren_;
    if (sectionChildren_ == 1) {
        sectionName_.clear();
        into_ = &sectionName_;
        intoDepth_ = depth_;
    } else if (sectionChildren_ == 2) {
        inKeyList_ = true;
    } else {
        refuse(sectionWord() + " holds more elements than a Name and a KeyList");
    }
}

void DocumentEntries::startInKey() {
    ++keyChildren_;
    std::string* into = keyChildren_ == 1 ? &keyName_ : keyChildren_ == 2 ? &value_ : nullptr;
    if (!into)
        return refuse("key " + std::to_string(keys_) + " of " + sectionWord() +
                      " holds more elements than a Name and a Value");
    into->clear();
    into_ = into;
    intoDepth_ = depth_;
}

void DocumentEntries::endElement() {
    if (fault_ || sink_.done()) {
        --depth_;
        return;
    }
    // Gathering ends only back at the depth where it began, so text of elements nested in a name
    // or value belongs to it. Depth 4 means a section's name, which the sink gets before any key;
    // a key's name and value, at depth 6, wait for the key's end.
    if (into_ && depth_ == intoDepth_) {
        into_ = nullptr;
        if (depth_ == 4)
            sink_.section(sectionName_);
    }
    switch (depth_) {
        case 2:
            inList_ = false;
            break;
        case 3:
            if (inSection_) {
                // A Section with a name and no KeyList passes as one without keys. One with no
                // children never reached the sink, so a sectionEnd for it would have no section to
                // match.
                if (sectionChildren_ == 0)
                    refuse(sectionWord() + " has no Name");
                else
                    sink_.sectionEnd();
                inSection_ = false;
            }
            break;
        case 4:
            inKeyList_ = false;
            break;
        case 5:
            if (inKey_) {
                // One child is not enough: value_ is cleared only when the second child starts,
                // and would still hold an earlier key's value.
                if (keyChildren_ < 2)
                    refuse("key " + std::to_string(keys_) + " of " + sectionWord() +
                           " has no Value");
                else
                    sink_.key(keyName_, value_);
                inKey_ = false;
            }
            break;
        default:
            break;
    }
    --depth_;
}

void DocumentEntries::text(std::string_view piece) {
    if (into_)
        into_->append(piece);
}

}  // namespace velmora::conversion

// What the round-trip test and its fuzz target share: a section-list document read back as its
// sections, one value changed by its place, and the check that an INI file changed in nothing
// but one value's bytes. Header only, so that the fuzz programs need no further source.
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "platform/text_codec.h"

namespace velmora::test {

struct DocKey {
    std::string name, value;
    bool operator==(const DocKey&) const = default;
};
struct DocSection {
    std::string name;
    std::vector<DocKey> keys;
    bool operator==(const DocSection&) const = default;
};
using DocSections = std::vector<DocSection>;

// A key by its place: the n-th section, its k-th key.
struct Place {
    size_t section = 0, key = 0;
};

namespace roundtrip {

inline xml::Node childNamed(xml::Node parent, std::string_view name) {
    for (xml::Node c = parent.firstChild(); c; c = c.nextSibling())
        if (c.isElement() && c.nodeName() == name)
            return c;
    return {};
}

// The Key elements of a section, in order.
inline std::vector<xml::Node> keyNodes(xml::Node section) {
    std::vector<xml::Node> keys;
    xml::Node list = childNamed(section, sectionlist::kKeyList);
    for (xml::Node c = list ? list.firstChild() : xml::Node(); c; c = c.nextSibling())
        if (c.isElement() && c.nodeName() == sectionlist::kKey)
            keys.push_back(c);
    return keys;
}

inline std::string textOf(xml::Node n) {
    return n ? n.text() : std::string();
}

}  // namespace roundtrip

// The sections of the document at path; none when it does not load.
inline std::optional<DocSections> sectionsOf(const std::string& path) {
    xml::Document d;
    d.setPreserveWhiteSpace(true);
    if (!d.load(path))
        return std::nullopt;
    DocSections out;
    xml::NodeList sections = d.selectNodes(sectionlist::kSectionPath);
    for (long i = 0; i < sections.length(); ++i) {
        xml::Node s = sections.item(i);
        DocSection section{roundtrip::textOf(roundtrip::childNamed(s, sectionlist::kName)), {}};
        for (xml::Node k : roundtrip::keyNodes(s))
            section.keys.push_back(
                {roundtrip::textOf(roundtrip::childNamed(k, sectionlist::kName)),
                 roundtrip::textOf(roundtrip::childNamed(k, sectionlist::kValue))});
        out.push_back(std::move(section));
    }
    return out;
}

// "[name]{key=value}..." for messages.
inline std::string describe(const DocSections& sections) {
    std::string out;
    for (const DocSection& s : sections) {
        out += "[" + s.name + "]";
        for (const DocKey& k : s.keys) out += "{" + k.name + "=" + k.value + "}";
    }
    return out;
}

inline std::vector<Place> placesOf(const DocSections& sections) {
    std::vector<Place> out;
    for (size_t s = 0; s < sections.size(); ++s)
        for (size_t k = 0; k < sections[s].keys.size(); ++k) out.push_back({s, k});
    return out;
}

// The value that get, and ini-get, find for the names: the first key so named in the first
// section so named; none when there is no such key.
inline std::optional<std::string> firstOfNames(const DocSections& sections,
                                               std::string_view section, std::string_view key) {
    auto s = std::find_if(sections.begin(), sections.end(),
                          [&](const DocSection& x) { return x.name == section; });
    if (s == sections.end())
        return std::nullopt;
    auto k = std::find_if(s->keys.begin(), s->keys.end(),
                          [&](const DocKey& x) { return x.name == key; });
    if (k == s->keys.end())
        return std::nullopt;
    return k->value;
}

// Whether set and ini-set reach the key at p by its names.
inline bool reachedByNames(const DocSections& sections, Place p) {
    const DocSection& s = sections[p.section];
    const DocKey& k = s.keys[p.key];
    for (size_t i = 0; i < p.section; ++i)
        if (sections[i].name == s.name)
            return false;
    for (size_t i = 0; i < p.key; ++i)
        if (s.keys[i].name == k.name)
            return false;
    return true;
}

// Makes value the Value of the key at p and saves the document; false when there is no such key.
// Set reaches only the first of a name: a later duplicate is changed as any XML tool would.
inline bool setAt(const std::string& path, Place p, const std::string& value) {
    xml::Document d;
    d.setPreserveWhiteSpace(true);
    if (!d.load(path))
        return false;
    xml::Node section = d.selectNodes(sectionlist::kSectionPath).item(static_cast<long>(p.section));
    if (!section)
        return false;
    std::vector<xml::Node> keys = roundtrip::keyNodes(section);
    if (p.key >= keys.size())
        return false;
    xml::Node v = roundtrip::childNamed(keys[p.key], sectionlist::kValue);
    if (!v)
        return false;
    v.text(value);
    d.save(path);
    return true;
}

// The encoding a file's values are in as the converter reads them. A UTF-8 byte order mark
// before bytes that are no UTF-8 is read as Windows-1252 all the same.
inline platform::Encoding valueEncoding(std::string_view bytes) {
    platform::EncodingGuess g = platform::guessEncoding(bytes);
    if (g.encoding == platform::Encoding::Utf8 && !platform::isValidUtf8(bytes.substr(g.bomSize)))
        return platform::Encoding::Windows1252;
    return g.encoding;
}

inline std::string encodedIn(std::string_view utf8, platform::Encoding e) {
    platform::TextFormat f;
    f.encoding = e;
    return platform::encodeText(utf8, f);
}

inline size_t unitWidth(platform::Encoding e) {
    using platform::Encoding;
    switch (e) {
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            return 2;
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            return 4;
        default:
            return 1;
    }
}

// Bytes for messages: printable ASCII as it is, the rest as \xNN.
inline std::string shown(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

// Why after is not before with one value changed from oldValue to newValue; none when it is. The
// two files agree up to some place, from which before holds the old value's bytes (in the file's
// encoding, at a whole code unit) and after the new one's, and agree again from there on. Where
// the old value is empty, the entry may also have had no "=": then "=" comes with the value.
inline std::optional<std::string> valueChangeFault(std::string_view before, std::string_view after,
                                                   std::string_view oldValue,
                                                   std::string_view newValue) {
    const platform::Encoding e = valueEncoding(before);
    const size_t bom = platform::guessEncoding(before).bomSize;
    const size_t width = unitWidth(e);
    const std::string old = encodedIn(oldValue, e);
    std::vector<std::string> news{encodedIn(newValue, e)};
    if (oldValue.empty())
        news.push_back(encodedIn("=" + std::string(newValue), e));

    const size_t shorter = std::min(before.size(), after.size());
    size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < shorter &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;

    for (const std::string& now : news) {
        if (before.size() < old.size() || before.size() - old.size() + now.size() != after.size())
            continue;
        // Before the place the files agree; after the value, all that follows is common.
        const size_t tail = before.size() - old.size();
        const size_t from = tail > suffix ? tail - suffix : 0;
        for (size_t at = std::max(from, bom); at <= std::min(prefix, tail); ++at) {
            if ((at - bom) % width)
                continue;
            if (before.substr(at, old.size()) == old && after.substr(at, now.size()) == now)
                return std::nullopt;
        }
    }
    const size_t beforeEnd = std::max(prefix, before.size() - std::min(suffix, before.size()));
    const size_t afterEnd = std::max(prefix, after.size() - std::min(suffix, after.size()));
    return "the files differ from byte " + std::to_string(prefix) + ": \"" +
           shown(before.substr(prefix, beforeEnd - prefix)) + "\" became \"" +
           shown(after.substr(prefix, afterEnd - prefix)) + "\", not just the value \"" +
           shown(old) + "\" become \"" + shown(news.front()) + "\"";
}

}  // namespace velmora::test

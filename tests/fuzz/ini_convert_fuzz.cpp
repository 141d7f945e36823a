// Fuzz target: INI bytes through decoding, the line scan, the section reader and the converter.
// The document saved must load back as exactly the tree a plain reading of the text gives, with
// every Count true; a file that is refused must hold a character XML cannot carry (UTF-16 and
// UTF-32 units that give no character count as one) or be no text.
// The file is read in pieces larger than any input here, so decoding and the scan are also given
// the bytes in pieces cut where the input says, and must give what they give for the whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "conversion/ini_survey.h"
#include "conversion/modConvert.h"
#include "document/xml_document.h"
#include "fuzz/fuzz_support.h"
#include "ini/ini_source.h"
#include "ini/section_scan.h"
#include "ini/stream_decoder.h"
#include "platform/text_codec.h"

namespace {

using velmora::fuzz::check;
using velmora::xml::Document;
using velmora::xml::Node;

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
    bool operator==(const Section&) const = default;
};

struct Reading {
    std::vector<Section> sections;
    bool uncarriable = false;  // a name or an entry holds a character XML cannot carry
};

std::string_view trim(std::string_view s, std::string_view blanks) {
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return out;
}

// Headers are lines that, spaces trimmed, start with "[" and end with "]"; entries are the lines
// under one, blanks trimmed, that are neither empty nor comments.
Reading plainReading(std::string_view text) {
    Reading r;
    for (std::string_view line : lines(text)) {
        std::string_view header = trim(line, " ");
        if (header.size() >= 2 && header.front() == '[' && header.back() == ']') {
            std::string_view name = header.substr(1, header.size() - 2);
            r.uncarriable |= velmora::platform::hasCharXmlCannotCarry(name);
            r.sections.push_back({std::string(name), {}});
            continue;
        }
        std::string_view entry = trim(line, " \t");
        if (r.sections.empty() || entry.empty() || entry[0] == ';' || entry[0] == '#')
            continue;
        r.uncarriable |= velmora::platform::hasCharXmlCannotCarry(entry);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            r.sections.back().keys.emplace_back(std::string(entry), std::string());
        } else {
            r.sections.back().keys.emplace_back(std::string(trim(entry.substr(0, eq), " \t")),
                                                std::string(trim(entry.substr(eq + 1), " \t")));
        }
    }
    return r;
}

// A leaf holds text only.
std::string leaf(Node n, const char* name) {
    check(n.isElement() && n.nodeName() == name, "a leaf is missing", name);
    for (long i = 0; i < n.childNodes().length(); ++i)
        check(!n.childNodes().item(i).isElement(), "a leaf holds an element", name);
    return n.text();
}

// The children of a list element: a Count first, true, then elements of one name only.
std::vector<Node> listItems(Node list, const char* itemName) {
    long n = list.childNodes().length();
    check(n >= 1, "a list has no Count", list.nodeName());
    check(leaf(list.firstChild(), "Count") == std::to_string(n - 1), "a Count is not true",
          list.nodeName());
    std::vector<Node> items;
    for (long i = 1; i < n; ++i) {
        Node item = list.childNodes().item(i);
        check(item.isElement() && item.nodeName() == itemName, "a list holds something else",
              itemName);
        items.push_back(item);
    }
    return items;
}

// A pair element: exactly its two leaves.
std::pair<Node, Node> pair(Node n, const char* first, const char* second) {
    check(n.childNodes().length() == 2, "an element holds other than two children", n.nodeName());
    check(n.firstChild().nodeName() == first && n.lastChild().nodeName() == second,
          "an element holds the wrong children", n.nodeName());
    return {n.firstChild(), n.lastChild()};
}

std::vector<Section> loadedTree(const std::string& path) {
    Document d;
    d.setPreserveWhiteSpace(true);
    check(bool(d.load(path)), "the saved document does not load");
    check(d.childNodes().length() == 1, "the document holds more than its element");
    Node schema = d.documentElement();
    check(schema.nodeName() == "INISchema" && schema.childNodes().length() == 1,
          "the document element is not INISchema holding one SectionList");
    Node list = schema.firstChild();
    check(list.nodeName() == "SectionList", "no SectionList");
    std::vector<Section> tree;
    for (Node s : listItems(list, "Section")) {
        auto [name, keyList] = pair(s, "Name", "KeyList");
        Section section{leaf(name, "Name"), {}};
        for (Node k : listItems(keyList, "Key")) {
            auto [keyName, value] = pair(k, "Name", "Value");
            section.keys.emplace_back(leaf(keyName, "Name"), leaf(value, "Value"));
        }
        tree.push_back(std::move(section));
    }
    return tree;
}

// Two places to cut the input at, taken from its first bytes.
std::pair<size_t, size_t> cutsOf(std::string_view bytes) {
    if (bytes.size() < 2)
        return {0, bytes.size()};
    size_t a = static_cast<unsigned char>(bytes[0]) % bytes.size();
    size_t b = a + static_cast<unsigned char>(bytes[1]) % (bytes.size() - a + 1);
    return {a, b};
}

std::string decodedInPieces(std::string_view body, velmora::platform::Encoding e, size_t a,
                            size_t b, bool& valid) {
    velmora::ini::StreamDecoder d(e);
    std::string text;
    text += d.decode(body.substr(0, a));
    text += d.decode(body.substr(a, b - a));
    text += d.decode(body.substr(b));
    text += d.finish();
    valid = d.valid();
    return text;
}

struct Record : velmora::ini::SectionSink {
    std::string got;
    void header(const velmora::ini::ScannedLine& l) override { add('[', l); }
    void entry(const velmora::ini::ScannedLine& l) override { add('{', l); }
    void add(char kind, const velmora::ini::ScannedLine& l) {
        got += kind + std::to_string(l.number) + (l.uncarriable ? "!" : "") + ":" +
               std::string(l.name) + "=" + std::string(l.value) + '\n';
    }
};

std::string scanned(std::string_view text, size_t a, size_t b) {
    Record r;
    velmora::ini::SectionScanner s(r, true);
    for (std::string_view piece : {text.substr(0, a), text.substr(a, b - a), text.substr(b)}) {
        std::string own(piece);  // gone once fed, as a block read again
        s.feed(own);
    }
    s.finish();
    return r.got;
}

// Decoding and the scan in pieces against the whole text.
void checkPieces(std::string_view bytes, const velmora::platform::DecodedText& decoded) {
    using velmora::platform::Encoding;
    velmora::platform::EncodingGuess guess = velmora::platform::guessEncoding(bytes);
    std::string_view body = bytes.substr(guess.bomSize);
    auto [a, b] = cutsOf(body);
    bool valid = true;
    std::string text = decodedInPieces(body, guess.encoding, a, b, valid);
    if (!valid)
        text = decodedInPieces(body, Encoding::Windows1252, a, b, valid);
    if (decoded.nulLine)
        return;
    check(text == decoded.text, "decoding in pieces gives another text");
    // Pieces of whole characters, as the decoder hands them over.
    auto whole = [&](size_t at) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return at;
    };
    auto [c, d] = cutsOf(text);
    check(scanned(text, whole(c), whole(d)) == scanned(text, 0, 0),
          "the scan in pieces gives other lines");
}

// A survey's counts, or the refusal it throws.
std::string surveyed(const std::function<std::optional<velmora::conversion::Survey>()>& survey) {
    try {
        std::optional<velmora::conversion::Survey> s = survey();
        std::string out =
            std::to_string(static_cast<int>(s->encoding)) + " " + std::to_string(s->sections) + ":";
        for (const auto& l : s->large)
            out += " " + std::to_string(l.index) + "/" + std::to_string(l.keys);
        return out;
    } catch (const velmora::Error& e) {
        return e.description();
    }
}

// The quick count of the first pass against the count of every line.
void checkSurvey(const std::string& ini) {
    velmora::ini::IniSource source(ini);
    std::string quick = surveyed([&] { return velmora::conversion::surveyIni(source); });
    std::string every = surveyed(
        [&] { return velmora::conversion::surveyEveryLine(source, source.guess().encoding); });
    check(quick == every, "the quick count differs from the count of every line",
          quick + " | " + every);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string ini = (velmora::fuzz::scratchDir() / "in.ini").string();
    const std::string xml = (velmora::fuzz::scratchDir() / "out.xml").string();
    velmora::fuzz::writeFile(ini, bytes);
    std::error_code ec;
    std::filesystem::remove(xml, ec);

    checkSurvey(ini);
    std::optional<velmora::Error> failure = modConvert::Convert_INI_To_XML(ini, xml);
    bool failed = failure.has_value();
    std::string reason = failed ? failure->description() : std::string();
    velmora::platform::DecodedText decoded = velmora::platform::decodeText(
        std::string(bytes), velmora::platform::NoCharacter::Uncarriable);
    checkPieces(bytes, decoded);
    if (decoded.nulLine) {
        check(failed, "bytes that are no text were converted");
        check(reason.find("not a text file") != std::string::npos, "the reason is not given",
              reason);
        check(!std::filesystem::exists(xml), "a refused file left a document");
        return 0;
    }
    Reading expected = plainReading(decoded.text);
    if (failed) {
        check(expected.uncarriable, "a conversion failed without cause", reason);
        check(reason.find("cannot carry") != std::string::npos, "the reason is not given", reason);
        check(!std::filesystem::exists(xml), "a failed conversion left a document");
        return 0;
    }
    check(!expected.uncarriable, "a character XML cannot carry was converted");
    check(loadedTree(xml) == expected.sections, "the document is not the tree of the INI text");
    return 0;
}

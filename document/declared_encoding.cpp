/*
 * Pulls the encoding name out of an XML declaration in raw bytes and puts it to two uses. One
 * decodes the whole text to UTF-8 through iconv when the name is not a form of Unicode; the other
 * weighs the name against a byte order mark and gives a refusal when they disagree. Both rest on
 * the same reader of the declaration, where an empty name stands for a missing or malformed one.
 * UTF-16 input is first narrowed to its leading ASCII so that this reader can take it. Nothing is
 * kept between calls.
 */
#include "document/declared_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/xml_text.h"

namespace velmora::xml {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale: 'A' is 65 and 'a' is 97, hence 32. Other
        // bytes must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Names whose bytes the program's own decoding reads already: Velmora's documents say UTF-8, or
// utf-16 over UTF-8 bytes, which the view relabels.
bool isUnicodeName(std::string_view name) {
    // Prefixes, so that variants match as well: "utf-16le" is caught by "UTF-".
    for (std::string_view prefix :
         {"UTF-", "UTF8", "UTF16", "UTF32", "UCS-", "UCS2", "UCS4", "ISO-10646", "UNICODE"})
        if (name.size() >= prefix.size() &&
            equalsIgnoringCase(name.substr(0, prefix.size()), prefix))
            return true;
    return false;
}

struct CloseIconv {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Nothing when iconv does not know the name or the bytes do not decode in full; a partial result
// is never returned.
std::optional<std::string> convert(std::string_view bytes, const std::string& from) {
    iconv_t opened = iconv_open("UTF-8", from.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Owned only after the test for -1, so that iconv_close never gets the failure value.
    std::unique_ptr<void, CloseIconv> cd(opened);
    // A first guess that the loop doubles when it is too small: 100 bytes of input get 166 of
    // room.
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    auto* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        // Taken afresh each round, as the resize below may move the buffer.
        char* to = out.data() + used;
        size_t toLeft = out.size() - used;
        size_t r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &to, &toLeft);
        // Counted before the error is looked at: on E2BIG iconv has already written part of the
        // output and moved in and inLeft past what it used, so the next round carries on from
        // there.
        used = out.size() - toLeft;
        if (r != static_cast<size_t>(-1))
            break;
        if (errno != E2BIG)
            return std::nullopt;  // a byte that is not in the encoding, or a cut sequence
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

// The ASCII characters of UTF-16 code units, up to the first that is not one.
std::string asciiOfUtf16(std::string_view bytes, bool littleEndian) {
    std::string ascii;
    // A last odd byte is left out. In little endian order the bytes 3C 00 give '<'.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto low = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
        auto high = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
        if (high != 0 || low >= 0x80)
            break;
        ascii += static_cast<char>(low);
    }
    return ascii;
}

// The encoding names a document may give with a byte order mark, as the parser takes them.
struct Mark {
    std::string_view bytes;
    const char* name;
    // Unused places stay empty and are skipped when names are compared.
    std::string_view agreeing[4];
};

bool isEncodingName(std::string_view name) {
    auto fits = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    return !name.empty() && std::all_of(name.begin(), name.end(), fits);
}

}  // namespace

std::string declaredEncoding(std::string_view bytes) {
    constexpr std::string_view kOpen = "<?xml";
    // The white space after "<?xml" keeps "<?xml-stylesheet" from passing for a declaration.
    if (!bytes.starts_with(kOpen) || bytes.size() == kOpen.size() ||
        !platform::isXmlSpace(bytes[kOpen.size()]))
        return {};
    // Without a "?>" the search runs over all the bytes given.
    std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    size_t at = declaration.find("encoding");
    // at - 1 is in range, since the declaration starts with "<?xml".
    if (at == std::string_view::npos || !platform::isXmlSpace(declaration[at - 1]))
        return {};
    size_t pos = at + 8;
    while (pos < declaration.size() && platform::isXmlSpace(declaration[pos])) ++pos;
    if (pos == declaration.size() || declaration[pos] != '=')
        return {};
    ++pos;
    while (pos < declaration.size() && platform::isXmlSpace(declaration[pos])) ++pos;
    if (pos == declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\''))
        return {};
    // The closing quote must be of the same kind as the opening one.
    size_t end = declaration.find(declaration[pos], pos + 1);
    if (end == std::string_view::npos)
        return {};
    return std::string(declaration.substr(pos + 1, end - pos - 1));
}

bool declaresLegacyEncoding(std::string_view bytes) {
    std::string name = declaredEncoding(bytes);
    return !name.empty() && !isUnicodeName(name);
}

std::optional<std::string> decodeDeclaredEncoding(std::string_view bytes) {
    if (!declaresLegacyEncoding(bytes))
        return std::nullopt;
    // The whole text is converted, declaration included, so the result still names the old
    // encoding.
    return convert(bytes, declaredEncoding(bytes));
}

std::optional<Refusal> byteOrderMarkRefusal(std::string_view head) {
    head = head.substr(0, kDeclarationHead);
    static const Mark kMarks[] = {
        {"\xEF\xBB\xBF", "UTF-8", {"UTF-8", "UTF8"}},
        {"\xFF\xFE", "UTF-16LE", {"UTF-16", "UTF16", "UTF-16LE", "UTF16LE"}},
        {"\xFE\xFF", "UTF-16BE", {"UTF-16", "UTF16", "UTF-16BE", "UTF16BE"}},
    };
    for (const Mark& mark : kMarks) {
        if (!head.starts_with(mark.bytes))
            continue;
        std::string_view rest = head.substr(mark.bytes.size());
        // Only the UTF-8 mark has three bytes; of the other two, the one starting with FF is
        // little endian.
        std::string name = mark.bytes.size() == 3
                               ? declaredEncoding(rest)
                               : declaredEncoding(asciiOfUtf16(rest, mark.bytes[0] == '\xFF'));
        // A name that is none the parser refuses itself.
        if (!isEncodingName(name))
            return std::nullopt;
        // After FF FE, "utf-16" agrees with the mark, while "UTF-16BE" is refused.
        for (std::string_view agreeing : mark.agreeing)
            if (!agreeing.empty() && equalsIgnoringCase(name, agreeing))
                return std::nullopt;
        return Refusal{RefusalKind::ByteOrderMark, std::string("its byte order mark says ") +
                                                       mark.name + ", its declaration " + name};
    }
    return std::nullopt;
}

}  // namespace velmora::xml

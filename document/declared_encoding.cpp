#include "document/declared_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace velmora::xml {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Names whose bytes the program's own decoding reads already: Velmora's documents say UTF-8, or
// utf-16 over UTF-8 bytes, which the view relabels.
bool isUnicodeName(std::string_view name) {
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

std::optional<std::string> convert(std::string_view bytes, const std::string& from) {
    iconv_t opened = iconv_open("UTF-8", from.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, CloseIconv> cd(opened);
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    auto* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* to = out.data() + used;
        size_t toLeft = out.size() - used;
        size_t r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &to, &toLeft);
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

}  // namespace

std::string declaredEncoding(std::string_view bytes) {
    constexpr std::string_view kOpen = "<?xml";
    if (!bytes.starts_with(kOpen) || bytes.size() == kOpen.size() || !isSpace(bytes[kOpen.size()]))
        return {};
    std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos || !isSpace(declaration[at - 1]))
        return {};
    size_t pos = at + 8;
    while (pos < declaration.size() && isSpace(declaration[pos])) ++pos;
    if (pos == declaration.size() || declaration[pos] != '=')
        return {};
    ++pos;
    while (pos < declaration.size() && isSpace(declaration[pos])) ++pos;
    if (pos == declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\''))
        return {};
    size_t end = declaration.find(declaration[pos], pos + 1);
    if (end == std::string_view::npos)
        return {};
    return std::string(declaration.substr(pos + 1, end - pos - 1));
}

std::optional<std::string> decodeDeclaredEncoding(std::string_view bytes) {
    std::string name = declaredEncoding(bytes);
    if (name.empty() || isUnicodeName(name))
        return std::nullopt;
    return convert(bytes, name);
}

}  // namespace velmora::xml

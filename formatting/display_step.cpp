#include "formatting/display_step.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "document/declared_encoding.h"
#include "formatting/pretty_print.h"
#include "formatting/replace_text.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"
#include "platform/xml_text.h"

namespace velmora::formatting {

namespace {

namespace platform = velmora::platform;

// The length of the XML declaration that opens the text, "?>" included; 0 when there is none.
// "<?xml-stylesheet" and the like are other processing instructions.
size_t declarationLength(std::string_view text) {
    constexpr std::string_view kOpen = "<?xml";
    if (!text.starts_with(kOpen) || text.size() == kOpen.size())
        return 0;
    if (!platform::isXmlSpace(text[kOpen.size()]))
        return 0;
    size_t end = text.find("?>");
    return end == std::string_view::npos ? 0 : end + 2;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether relabelDeclaration may change the text. An ASCII declaration changes exactly when it
// names utf-16 in any letter case; any other goes the whole way, as its UTF-16 form may differ.
bool mayRelabel(std::string_view text) {
    std::string_view declaration = text.substr(0, declarationLength(text));
    if (declaration.empty())
        return false;
    if (!isAscii(declaration))
        return true;
    constexpr std::string_view kUtf16 = "utf-16";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    auto at = std::search(declaration.begin(), declaration.end(), kUtf16.begin(), kUtf16.end(),
                          [&](char a, char b) { return lower(a) == b; });
    return at != declaration.end();
}

// The file's bytes, read under a shared lock: a set that rewrites the file in place is never
// seen half done.
std::string readLocked(const std::string& path, const platform::LockWait& wait) {
    platform::FileLock lock = platform::FileLock::acquire(path, platform::LockMode::Shared, wait);
    struct stat st {};
    if (::fstat(lock.fd(), &st) != 0)
        throw velmora::systemError(errno, "Cannot read", path);
    return platform::readRest(lock.fd(), st, path);
}

}  // namespace

FileView viewOfBytes(std::string bytes) {
    FileView view;
    view.refusal = velmora::xml::byteOrderMarkRefusal(bytes);
    // A document in a legacy encoding that it names reads as the parser reads it.
    if (std::optional<std::string> decoded = velmora::xml::decodeDeclaredEncoding(bytes))
        view.text = platform::withLineEnds(*decoded, kViewLineEnd);
    else
        view.text =
            platform::withLineEnds(platform::decodeText(std::move(bytes)).text, kViewLineEnd);
    return view;
}

FileView viewOfFile(const std::string& path, const platform::LockWait& wait) {
    return viewOfBytes(readLocked(path, wait));
}

FileView viewOfDescriptor(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw velmora::systemError(errno, "Cannot read", path);
    return viewOfBytes(platform::readRest(fd, st, path));
}

std::string viewTextOfFile(const std::string& path, const platform::LockWait& wait) {
    return viewOfFile(path, wait).text;
}

std::string relabelDeclaration(const std::string& text) {
    size_t length = declarationLength(text);
    if (length == 0)
        return text;
    std::u16string declaration =
        Replace_Text(platform::utf8ToUtf16(std::string_view(text).substr(0, length)), u"utf-16",
                     u"utf-8", kCompareExact);
    std::string relabelled = platform::utf16ToUtf8(declaration);
    relabelled.append(text, length);
    return relabelled;
}

bool holdsDeclaration(std::string_view head) {
    constexpr std::string_view kOpen = "<?xml";
    if (!kOpen.starts_with(head.substr(0, kOpen.size())))
        return true;
    if (head.size() <= kOpen.size())
        return false;
    return !platform::isXmlSpace(head[kOpen.size()]) || head.find("?>") != std::string_view::npos;
}

PrettyPrinted showFormattedXml(XmlView& view, const std::string& programDir,
                               const std::optional<xml::Refusal>& refused) {
    PrettyPrinted outcome = refused ? PrettyPrinted{PrettyPrintOutcome::Refused, *refused}
                                    : prettyPrintView(view, programDir);
    // The view's text is looked at in place; only a changed one is copied.
    std::optional<std::string> changed;
    view.readText([&](const std::string& text) {
        if (!mayRelabel(text))
            return;
        std::string relabelled = relabelDeclaration(text);
        if (relabelled != text)
            changed = std::move(relabelled);
    });
    if (changed)
        view.setText(std::move(*changed));
    return outcome;
}

}  // namespace velmora::formatting

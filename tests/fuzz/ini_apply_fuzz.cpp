// Fuzz target: any bytes as an INI file, converted, then its document applied back to it, first
// unchanged and then with one value changed. Unchanged, the file is not written; with one value
// changed, only that value's bytes change, the file converts back to the document applied, and
// ini-set of the same value writes the same bytes, as does the apply to the text a view holds.
// A value that a Windows-1252 file cannot hold is refused by all three, and nothing is written;
// so are new bytes that would make a line a header, or make the file read in another encoding
// (then the view's text, saved whole, may take them).
//
// The last bytes of the input pick the key and make the value: a piece of the file's own text,
// kept to what an INI line can give back, with at times a character of another kind after it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "conversion/apply.h"
#include "conversion/modConvert.h"
#include "fuzz/fuzz_support.h"
#include "ini/ini_edit.h"
#include "platform/text_codec.h"
#include "support/round_trip.h"
#include "values/modGetSetXML.h"

namespace {

using velmora::fuzz::check;
using velmora::ini::EditEnd;
using velmora::platform::Encoding;
namespace rt = velmora::test;

constexpr time_t kOldTime = 946684800;

struct Stamp {
    ino_t inode = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};

// Given a time long past, so that any write shows.
Stamp agedStamp(const std::string& path) {
    const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    check(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "cannot set a file's times", path);
    struct stat st {};
    check(::stat(path.c_str(), &st) == 0, "cannot stat a scratch file", path);
    return {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

Stamp stampOf(const std::string& path) {
    struct stat st {};
    check(::stat(path.c_str(), &st) == 0, "cannot stat a scratch file", path);
    return {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::string reasonsOf(const velmora::ini::EditOutcome& o) {
    std::string out;
    for (const std::string& r : o.reasons) out += r + "\n";
    return out;
}

// The byte at i from the end, 0 past the start.
unsigned char fromEnd(std::string_view bytes, size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[bytes.size() - 1 - i]) : 0;
}

// Characters of another kind than the file may hold: beyond Windows-1252, beyond the BMP, a C1
// control, an "=", and a "]" that ends the line.
constexpr std::string_view kExtras[] = {"", "é", "€", "😀", "\u0081", "=", "]", "\u2028"};

// A piece of the text that an INI line gives back as it is: no line break, no character XML
// cannot carry, no blank at either end.
std::string valueFrom(std::string_view text, std::string_view bytes) {
    std::string value;
    if (!text.empty()) {
        size_t at = (fromEnd(bytes, 1) * 7u) % text.size();
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        const size_t length = fromEnd(bytes, 2) % 16;
        for (size_t i = at; i < text.size() && i - at < length;) {
            const size_t start = i;
            const char32_t c = velmora::platform::nextCodePoint(text, i);
            const bool lineBreak = c == '\r' || c == '\n';
            const bool uncarriable = (c < 0x20 && c != '\t') || c == 0xFFFE || c == 0xFFFF;
            if (!lineBreak && !uncarriable)
                value += text.substr(start, i - start);
        }
    }
    value += kExtras[(fromEnd(bytes, 2) >> 4) % std::size(kExtras)];
    const size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// Whether the line of the key could read as a header with the value: "[" before, "]" after.
bool mayMakeHeader(std::string_view key, std::string_view value) {
    return !key.empty() && key.front() == '[' && !value.empty() && value.back() == ']';
}

// Whether new bytes of the value could change how the file's encoding is told: UTF-16 told by
// its zero bytes, or Windows-1252 whose only bytes that are no UTF-8 may be the old value's.
bool encodingMayChange(std::string_view bytes, std::string_view oldValue, std::string_view value) {
    const velmora::platform::EncodingGuess guess = velmora::platform::guessEncoding(bytes);
    if (guess.bomSize == 0 && rt::unitWidth(guess.encoding) == 2)
        return true;
    if (rt::valueEncoding(bytes) != Encoding::Windows1252)
        return false;
    return velmora::platform::isValidUtf8(rt::encodedIn(value, Encoding::Windows1252)) &&
           !velmora::platform::isValidUtf8(rt::encodedIn(oldValue, Encoding::Windows1252));
}

// The bytes of a file's text as the file holds it: its byte order mark, its encoding, its end
// mark.
std::string bytesOf(std::string_view text, std::string_view file,
                    const velmora::platform::TextFormat& format) {
    velmora::platform::TextFormat f = format;
    f.encoding = rt::valueEncoding(file);
    f.bom = false;
    return std::string(file.substr(0, velmora::platform::guessEncoding(file).bomSize)) +
           velmora::platform::encodeText(text, f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto& dir = velmora::fuzz::scratchDir();
    const std::string ini = (dir / "in.ini").string(), xml = (dir / "in.xml").string();
    const std::string again = (dir / "again.xml").string(), setIni = (dir / "set.ini").string();
    for (const std::string& path : {xml, again}) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    velmora::fuzz::writeFile(ini, bytes);
    if (modConvert::Convert_INI_To_XML(ini, xml))
        return 0;
    const std::optional<rt::DocSections> sections = rt::sectionsOf(xml);
    check(sections.has_value(), "the converted document does not load");

    // Nothing changed: nothing written.
    const Stamp stamp = agedStamp(ini);
    velmora::conversion::ApplyOutcome unchanged = velmora::conversion::applyToIniFile(xml, ini);
    check(!unchanged.refusal, "the converted document was refused",
          unchanged.refusal ? unchanged.refusal->reason : "");
    check(unchanged.edit.end == EditEnd::Unchanged,
          "an apply of the unchanged document did not end Unchanged", reasonsOf(unchanged.edit));
    check(velmora::fuzz::readFile(ini) == bytes, "an apply with nothing changed changed the file");
    check(stampOf(ini) == stamp, "an apply with nothing changed wrote the file");

    const std::vector<rt::Place> places = rt::placesOf(*sections);
    if (places.empty())
        return 0;
    const rt::Place p = places[fromEnd(bytes, 0) % places.size()];
    const rt::DocSection& section = (*sections)[p.section];
    const rt::DocKey& key = section.keys[p.key];
    const velmora::platform::DecodedText view = velmora::platform::decodeText(bytes);
    const std::string value = valueFrom(view.text, bytes);
    const bool byNames = rt::reachedByNames(*sections, p);
    const std::string what =
        "[" + section.name + "] " + key.name + " = \"" + rt::shown(value) + "\"";
    if (byNames)
        check(modGetSetXML::Set_XML_Value(xml, section.name, key.name, value), "Set found no key",
              what);
    else
        check(rt::setAt(xml, p, value), "the key's place is not in the document", what);

    velmora::fuzz::writeFile(setIni, bytes);
    const Stamp setStamp = agedStamp(setIni);
    const bool changes = value != key.value;
    const bool holdable = rt::valueEncoding(bytes) != Encoding::Windows1252 ||
                          velmora::platform::fitsWindows1252(value);
    velmora::conversion::ApplyOutcome out = velmora::conversion::applyToIniFile(xml, ini);
    check(!out.refusal, "the set document was refused", what);
    const std::string written = velmora::fuzz::readFile(ini);
    if (!changes) {
        check(out.edit.end == EditEnd::Unchanged,
              "an apply of the same value did not end Unchanged",
              what + "\n" + reasonsOf(out.edit));
    } else if (!holdable) {
        check(out.edit.end == EditEnd::Refused, "a value the file cannot hold was not refused",
              what);
    } else if (out.edit.end == EditEnd::Refused) {
        check(mayMakeHeader(key.name, value) || encodingMayChange(bytes, key.value, value),
              "a value the file can hold was refused", what + "\n" + reasonsOf(out.edit));
    } else {
        check(out.edit.end == EditEnd::Written, "the apply of a changed value did not write",
              what + "\n" + reasonsOf(out.edit));
    }
    if (out.edit.end != EditEnd::Written) {
        check(written == bytes, "an apply that wrote nothing changed the file", what);
        check(stampOf(ini) == stamp, "an apply that wrote nothing wrote the file", what);
    } else {
        std::optional<std::string> fault = rt::valueChangeFault(bytes, written, key.value, value);
        check(!fault, "the apply changed more than the value", what + "\n" + fault.value_or(""));
        rt::DocSections expected = *sections;
        expected[p.section].keys[p.key].value = value;
        check(!modConvert::Convert_INI_To_XML(ini, again), "the applied file does not convert",
              what);
        std::optional<rt::DocSections> reread = rt::sectionsOf(again);
        check(reread && *reread == expected, "the applied file converts to another document",
              what + "\n" + rt::describe(expected) + "\n" + (reread ? rt::describe(*reread) : ""));
        if (byNames)
            check(modGetSetXML::Get_XML_Value(again, section.name, key.name) == value,
                  "Get does not give the value applied", what);
    }

    velmora::conversion::TextApply text =
        velmora::conversion::applyToIniText(xml, view.text, view.format.encoding);
    check(!text.outcome.refusal, "the set document was refused for the text", what);
    const EditEnd textEnd = text.outcome.edit.end;
    std::string patched = view.text;
    for (auto patch = text.patches.rbegin(); patch != text.patches.rend(); ++patch) {
        check(patch->offset + patch->length <= patched.size(), "a patch lies beyond the text",
              what);
        patched.replace(patch->offset, patch->length, patch->text);
    }
    if (out.edit.end != EditEnd::Refused || textEnd != EditEnd::Written) {
        check(textEnd == out.edit.end, "the text apply ended otherwise than the file's",
              what + "\n" + reasonsOf(text.outcome.edit));
        if (textEnd == EditEnd::Written)
            check(patched == velmora::platform::decodeText(written).text,
                  "the text apply gives another text than the file's", what);
    } else if (holdable) {
        // The view's text holds the value; the file's bytes refused it, as they would read
        // otherwise.
        check(encodingMayChange(bytes, key.value, value),
              "the file refused a value that its text takes", what + "\n" + reasonsOf(out.edit));
        const velmora::platform::DecodedText reread =
            velmora::platform::decodeText(bytesOf(patched, bytes, view.format));
        check(reread.nulLine || reread.text != patched,
              "the file refused new bytes that read back as they are", what);
    } else {
        // A UTF-8 byte order mark keeps the view's text UTF-8 when saved, whatever it held.
        check(view.format.encoding != Encoding::Windows1252,
              "the text took a character that its encoding cannot hold", what);
    }

    if (!byNames)
        return 0;
    velmora::ini::EditOutcome set = velmora::ini::iniSet(setIni, {{section.name, key.name, value}});
    check(set.end == out.edit.end, "ini-set ended otherwise than the apply",
          what + "\n" + reasonsOf(set));
    check(velmora::fuzz::readFile(setIni) == written, "ini-set wrote other bytes than the apply",
          what);
    if (set.end != EditEnd::Written)
        check(stampOf(setIni) == setStamp, "an ini-set that wrote nothing wrote the file", what);
    return 0;
}

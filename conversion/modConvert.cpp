#include "conversion/modConvert.h"

#include <optional>
#include <string_view>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "platform/error.h"
#include "platform/profile_section_reader.h"
#include "platform/text_file.h"

namespace modConvert {

namespace {

using velmora::Error;
using velmora::xml::Document;
using velmora::xml::Node;
using velmora::xml::NODE_ELEMENT;
namespace names = velmora::sectionlist;
namespace platform = velmora::platform;

Node element(Document& doc, const char* name) {
    return doc.createNode(NODE_ELEMENT, name, "");
}

Error badCharacter(size_t line) {
    return Error(velmora::kErrBadText, "Line " + std::to_string(line) +
                                           " holds a character that an XML document cannot carry");
}

void setCount(Node list) {
    list.firstChild().text(std::to_string(list.childNodes().length() - 1));
}

void appendEntry(Document& doc, Node keyList, std::string_view entry) {
    size_t p = entry.find('=');
    std::string_view name = entry.substr(0, p);
    std::string_view value = p == std::string_view::npos ? std::string_view() : entry.substr(p + 1);
    Node key = keyList.appendChild(element(doc, names::kKey));
    Node nameNode = element(doc, names::kName);
    nameNode.text(name);
    key.appendChild(nameNode);
    Node valueNode = element(doc, names::kValue);
    valueNode.text(value);
    key.appendChild(valueNode);
}

// The entries placed in the buffer, split at every NUL; empty pieces give no Key.
void appendEntries(Document& doc, Node keyList, std::string_view entries) {
    while (!entries.empty()) {
        size_t end = entries.find('\0');
        std::string_view entry = entries.substr(0, end);
        if (!entry.empty())
            appendEntry(doc, keyList, entry);
        if (end == std::string_view::npos)
            break;
        entries.remove_prefix(end + 1);
    }
}

void appendSection(Document& doc, Node sectionList, std::string_view header, size_t line,
                   platform::ProfileSectionReader& reader, std::string& buffer) {
    Node section = sectionList.appendChild(element(doc, names::kSection));
    std::string_view nameText = header.substr(1, header.size() - 2);
    if (platform::hasCharXmlCannotCarry(nameText))
        throw badCharacter(line);
    Node name = element(doc, names::kName);
    name.text(nameText);
    section.appendChild(name);

    size_t count = reader.GetPrivateProfileSection(nameText, buffer);
    if (reader.lastBadLine())
        throw badCharacter(reader.lastBadLine());

    Node keyList = section.appendChild(element(doc, names::kKeyList));
    keyList.appendChild(element(doc, names::kCount));
    appendEntries(doc, keyList, std::string_view(buffer).substr(0, count));
    setCount(keyList);
}

void convert(const std::string& iniPath, const std::string& xmlPath) {
    Document doc;
    Node schema = doc.appendChild(element(doc, names::kINISchema));
    Node sectionList = schema.appendChild(element(doc, names::kSectionList));
    sectionList.appendChild(element(doc, names::kCount));

    // Headers and entries come from one reading of the path exactly as given: spaces around it
    // belong to the name.
    std::optional<platform::ProfileSectionReader> reader(std::in_place,
                                                         platform::readTextFile(iniPath).text);
    platform::LineScanner lines(reader->text());
    std::string_view line;
    std::string buffer;
    for (size_t number = 1; lines.next(line); ++number) {
        std::string_view header = platform::trimSpaces(line);
        if (platform::isSectionHeader(header))
            appendSection(doc, sectionList, header, number, *reader, buffer);
    }
    setCount(sectionList);
    reader.reset();  // the text and its index are not needed for the save
    doc.save(xmlPath);
}

}  // namespace

std::optional<Error> convertIniToXml(const std::string& iniPath, const std::string& xmlPath) {
    try {
        convert(iniPath, xmlPath);
        return std::nullopt;
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return Error(velmora::kErrOutOfMemory, "Out of memory");
    }
}

bool Convert_INI_To_XML(const std::string& iniPath, const std::string& xmlPath,
                        std::string* reason) {
    std::optional<Error> failure = convertIniToXml(iniPath, xmlPath);
    if (failure && reason)
        *reason = failure->description();
    return failure.has_value();
}

}  // namespace modConvert

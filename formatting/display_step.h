// How the XML view shows a section-list document file: the file's lines, laid out for reading,
// with the encoding name of the leading declaration relabelled to "utf-8".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document/refusal.h"
#include "formatting/pretty_print.h"
#include "formatting/xml_view.h"
#include "platform/file_lock.h"

namespace velmora::formatting {

// The line end of each line of the text a view is filled with from a file.
inline constexpr std::string_view kViewLineEnd = "\r\n";

// A file as the view is filled from it, and what its bytes alone tell against reading it as a
// document: a byte order mark that its declaration contradicts.
struct FileView {
    std::string text;
    std::optional<xml::Refusal> refusal;
};

// The file's lines, each followed by CR LF, as the view is filled from a file: decoded by the
// legacy encoding its declaration names, else as any text file. It is read under a shared lock,
// waited for as wait says. Throws velmora::Error when the file cannot be read or stays locked.
FileView viewOfFile(const std::string& path, const platform::LockWait& wait = {});
std::string viewTextOfFile(const std::string& path, const platform::LockWait& wait = {});
// The same for a file already open for reading, from its current offset; path names it.
FileView viewOfDescriptor(int fd, const std::string& path);
// The same for a file's bytes.
FileView viewOfBytes(std::string bytes);

// The text with "utf-16" relabelled to "utf-8" inside the XML declaration at its very start;
// the rest (values included) stays as it is.
std::string relabelDeclaration(const std::string& text);
// Whether the text's start tells all that relabelDeclaration does with the text: it holds the
// whole declaration, or shows there is none. Then the start alone is relabelled.
bool holdsDeclaration(std::string_view head);

// Formats the view's text with pretty.xsl from programDir, unless refused already says that the
// file is no document Velmora reads, then relabels its declaration. Tells what the formatting
// did; running out of memory while relabelling throws std::bad_alloc.
PrettyPrinted showFormattedXml(XmlView& view, const std::string& programDir,
                               const std::optional<xml::Refusal>& refused = std::nullopt);

}  // namespace velmora::formatting

// How the XML view shows a section-list document file: the file's lines, laid out for reading,
// with the encoding name of the leading declaration relabelled to "utf-8".
#pragma once

#include <string>

#include "formatting/pretty_print.h"
#include "formatting/xml_view.h"
#include "platform/file_lock.h"

namespace velmora::formatting {

// The file's lines, each followed by CR LF, as the view is filled from a file: decoded by the
// legacy encoding its declaration names, else as any text file. It is read under a shared lock,
// waited for as wait says. Throws velmora::Error when the file cannot be read or stays locked.
std::string viewTextOfFile(const std::string& path, const platform::LockWait& wait = {});

// The text with "utf-16" relabelled to "utf-8" inside the XML declaration at its very start;
// the rest (values included) stays as it is.
std::string relabelDeclaration(const std::string& text);

// Formats the view's text with pretty.xsl from programDir, then relabels its declaration. Tells
// what the formatting did; running out of memory while relabelling throws std::bad_alloc.
PrettyPrintOutcome showFormattedXml(XmlView& view, const std::string& programDir);

}  // namespace velmora::formatting

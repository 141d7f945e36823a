// The work behind Convert: a new temporary working document made from the INI file, shown in
// the XML view.
#pragma once

#include <functional>
#include <string>

#include "formatting/display_stream.h"
#include "formatting/xml_view.h"
#include "platform/progress.h"

namespace velmora::conversion {

inline constexpr const char* kNoTempFileMessage =
    "Unable to create a temporary file.  Please make sure your system administrator has defined a "
    "temp directory.";
inline constexpr const char* kNotCreatedMessage = "Could not create the XML Document";

using ShowMessage = std::function<void(const std::string&)>;

// Converts strINIPath into a new temporary file, fills the view with its formatted text, sets
// strXMLPath and returns the file's path. On failure it shows why through showMessage and returns
// the empty text, leaving the view and strXMLPath as they were. Running out of memory is thrown
// (velmora::Error or std::bad_alloc) for the caller to report.
std::string Create_Temp_XML(const std::string& strINIPath, std::string& strXMLPath,
                            formatting::XmlView& view, const std::string& programDir,
                            const ShowMessage& showMessage);

enum class TempXmlEnd { Made, NotMade, Stopped };

struct TempXml {
    TempXmlEnd end = TempXmlEnd::NotMade;
    std::string path;  // when Made
};

// Create_Temp_XML's work with the view's new text handed to sink in pieces as it is laid out,
// the conversion and the layout reporting to progress. NotMade has been told through
// showMessage; a stop leaves no file and the sink's text void; neither touches the view.
TempXml createTempXml(const std::string& iniPath, formatting::ViewSink& sink,
                      const std::string& programDir, const ShowMessage& showMessage,
                      platform::Progress progress = {});

}  // namespace velmora::conversion

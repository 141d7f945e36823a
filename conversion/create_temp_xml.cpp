#include "conversion/create_temp_xml.h"

#include <unistd.h>

#include <new>
#include <string_view>
#include <utility>

#include "conversion/modConvert.h"
#include "formatting/display_step.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/temp_file.h"

namespace velmora::conversion {

namespace {

namespace platform = velmora::platform;

// The fixed message, with the reason beneath it so that the user can act on it.
std::string notCreated(const std::string& reason) {
    return reason.empty() ? kNotCreatedMessage : std::string(kNotCreatedMessage) + "\n\n" + reason;
}

// The text a view is filled with, gathered whole.
class TextSink : public formatting::ViewSink {
  public:
    void append(std::string_view piece) override { text.append(piece); }
    void restart() override { text.clear(); }
    std::string text;
};

// Undoes what a conversion made unless it is kept.
class MadeFile {
  public:
    explicit MadeFile(std::string path) : path_(std::move(path)) {}
    ~MadeFile() {
        if (!kept_)
            ::unlink(path_.c_str());
    }
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;
    const std::string& path() const { return path_; }
    std::string keep() {
        kept_ = true;
        return path_;
    }

  private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace

TempXml createTempXml(const std::string& iniPath, formatting::ViewSink& sink,
                      const std::string& programDir, const ShowMessage& showMessage,
                      platform::Progress progress) {
    std::optional<std::string> made =
        platform::createTemporaryFile(platform::temporaryDirectory(), "XML");
    if (!made) {
        showMessage(kNoTempFileMessage);
        return {};
    }
    // A file that never became a working document is of no use to anyone.
    MadeFile temp(*made);
    try {
        platform::saveFile(temp.path(), " \r\n");
        modConvert::ConvertResult converted =
            modConvert::convertWatched(iniPath, temp.path(), {}, progress);
        if (converted.end == modConvert::ConvertEnd::Stopped)
            return {TempXmlEnd::Stopped, {}};
        if (converted.error)
            throw *converted.error;
        if (formatting::streamFormattedView(temp.path(), programDir, sink,
                                            formatting::ContradictedMark::Read, {}, progress)
                .end == formatting::StreamEnd::Stopped)
            return {TempXmlEnd::Stopped, {}};
    } catch (const velmora::Error& e) {
        // Running out of memory is no fault of the INI file: the caller reports it.
        if (e.number() == velmora::kErrOutOfMemory)
            throw;
        showMessage(notCreated(e.description()));
        return {};
    }
    return {TempXmlEnd::Made, temp.keep()};
}

std::string Create_Temp_XML(const std::string& strINIPath, std::string& strXMLPath,
                            formatting::XmlView& view, const std::string& programDir,
                            const ShowMessage& showMessage) {
    TextSink sink;
    TempXml made = createTempXml(strINIPath, sink, programDir, showMessage);
    if (made.end != TempXmlEnd::Made)
        return {};
    view.setText(std::move(sink.text));
    strXMLPath = made.path;
    return made.path;
}

}  // namespace velmora::conversion

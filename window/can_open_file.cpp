#include "window/can_open_file.h"

#include "platform/error.h"
#include "platform/text_file.h"

namespace velmora::window {

OpenProbe Can_Open_File(const std::string& path) {
    if (path.empty())
        return {"No file was chosen."};
    try {
        // Opened as the read will open it: without waiting, a regular file only.
        platform::openForReading(path);
        return {};
    } catch (const Error& e) {
        return {e.description()};
    }
}

}  // namespace velmora::window

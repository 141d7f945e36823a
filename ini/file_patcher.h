// A file's new content made from its old bytes and the patches of an edit, in an unnamed file
// beside it, begun at the first patch only: an edit that changes nothing writes nothing.
#pragma once

#include <optional>
#include <string>

#include "ini/edit_outcome.h"
#include "ini/patch.h"
#include "ini/text_layout.h"
#include "platform/unique_fd.h"

namespace velmora::platform {
class FileLock;
}

namespace velmora::ini {

class ByteSource;

class FilePatcher : public PatchSink {
  public:
    FilePatcher(const ByteSource& source, std::string path)
        : source_(source), path_(std::move(path)) {}
    void replace(size_t offset, size_t length, std::string_view bytes) override;
    bool changed() const { return scratch_.get() >= 0; }
    // Why the new content would not be read in the old one's encoding, if it would not: new
    // bytes can make a Windows-1252 file valid UTF-8, or a UTF-16 file without a byte order
    // mark no longer look like one. Ends the content: nothing is patched after it.
    std::optional<std::string> encodingChange(const TextLayout& before);
    // Writes the rest of the old bytes and saves the whole through the one file writer, under
    // the lock held on the file. Throws Error as the writer does.
    void save(const platform::FileLock& lock, const EditWrite& write = {});

  private:
    void finish();
    void copyUpTo(size_t offset);
    void put(std::string_view bytes);
    void flush();

    const ByteSource& source_;
    std::string path_;
    platform::UniqueFd scratch_;
    size_t copied_ = 0;  // of the old bytes, into the new content
    std::string pending_;
    bool finished_ = false;
};

}  // namespace velmora::ini

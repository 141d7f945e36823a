// An INI file opened for reading in pieces, as often as a reader needs to go through it, with
// the encoding its first bytes show.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/text_codec.h"
#include "platform/unique_fd.h"

namespace velmora::ini {

class IniSource {
  public:
    // Opens the file as openForReading does; throws Error when it cannot be opened or read.
    explicit IniSource(const std::string& path);

    const std::string& path() const { return path_; }
    const platform::EncodingGuess& guess() const { return guess_; }

    // Reads the bytes after the byte order mark, from the first on, into block; false at the end.
    void rewind() { offset_ = static_cast<off_t>(guess_.bomSize); }
    bool read(std::string& block);

    // Whether the file is no longer as it was when opened: it was written meanwhile.
    bool changed() const;

  private:
    std::string path_;
    platform::UniqueFd fd_;
    struct stat opened_ {};
    platform::EncodingGuess guess_;
    off_t offset_ = 0;
};

// The size of the pieces that the file is read in.
inline constexpr size_t kBlockSize = 1 << 20;

}  // namespace velmora::ini

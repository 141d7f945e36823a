// An INI file opened for reading in pieces, as often as a reader needs to go through it, with
// the encoding its first bytes show, under a shared lock so that no writer that locks it changes
// it meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/text_codec.h"

namespace velmora::ini {

class IniSource {
  public:
    // Opens and locks the file as FileLock::acquire does; throws Error when it cannot be opened
    // or read, or is locked past wait.
    explicit IniSource(const std::string& path, const platform::LockWait& wait = {});

    const std::string& path() const { return path_; }
    const platform::EncodingGuess& guess() const { return guess_; }
    // In bytes, as it was when opened.
    uint64_t size() const { return static_cast<uint64_t>(opened_.st_size); }

    // Reads the bytes after the byte order mark, from the first on, into block; false at the end.
    void rewind() { offset_ = static_cast<off_t>(guess_.bomSize); }
    bool read(std::string& block);

    // Whether the file is no longer as it was when opened: it was written meanwhile.
    bool changed() const;

  private:
    std::string path_;
    platform::FileLock lock_;
    struct stat opened_ {};
    platform::EncodingGuess guess_;
    off_t offset_ = 0;
};

// The size of the pieces that the file is read in.
inline constexpr size_t kBlockSize = 1 << 20;

}  // namespace velmora::ini

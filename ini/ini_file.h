// The INI view's file: read into the text the view shows, and written back so that every line
// the user left alone keeps its own bytes, its line end and any byte that does not decode.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace velmora::ini {

// What tells one state of a file on disk from another.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool exists = false;

    bool operator==(const FileStamp& o) const;
};

// The file's stamp now; exists is false when it is gone.
FileStamp stampOf(const std::string& path);

class IniFile {
  public:
    IniFile() = default;
    IniFile(std::string bytes, FileStamp stamp)
        : bytes_(std::move(bytes)), stamp_(std::move(stamp)) {}

    // The file, and the text the view shows of it, decoded once. Throws Error when the file
    // cannot be read or is no text.
    struct Read;
    static Read readWithText(const std::string& path);

    // The decoded text, its line ends as in the file, the last line ended too.
    std::string viewText() const;
    // The encoding the file was read in, which a save writes too.
    platform::Encoding encoding() const;

    // The file's bytes for a view text whose lines are ended by LF (CR LF and CR are taken too,
    // U+2028 and U+2029 are not line ends). Lines equal to lines of the file, in order, are
    // written from the file's own bytes with their own line ends; other lines are encoded as
    // the file was and take its first line end. So an unedited view gives the file's bytes.
    std::string bytesFor(std::string_view viewText) const;

    // Whether saving the view text would write what the file held when it was read or saved.
    bool holds(std::string_view viewText) const { return bytesFor(viewText) == bytes_; }

    // Whether another program has changed the file since.
    bool changedOnDisk(const std::string& path) const;

    // Saves the bytes for the view text through the one file writer (platform/file_writer.h);
    // they then become the file's. Throws Error on failure, as the writer does.
    void save(const std::string& path, std::string_view viewText);

  private:
    std::string bytes_;
    FileStamp stamp_;
};

struct IniFile::Read {
    IniFile file;
    std::string viewText;
};

}  // namespace velmora::ini

// The INI view's file: read into the text the view shows, and written back so that every line
// the user left alone keeps its own bytes, its line end and any byte that does not decode.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/progress.h"
#include "platform/text_codec.h"

namespace velmora::ini {

// What tells one state of a file on disk from another. The status change time tells a change
// whose modification time was put back (cp -p, touch -r, tar): it cannot be set.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec statusChanged{};
    bool exists = false;
    std::string resolved;  // the path with every link followed; empty when it leads nowhere

    bool operator==(const FileStamp& o) const;
};

// The file's stamp now; exists is false when it is gone.
FileStamp stampOf(const std::string& path);

// How a view text would be written, in the file's encoding or as UTF-8 throughout.
enum class SaveEncoding { AsRead, Utf8 };

// What keeps a view text from being saved in an encoding.
struct SaveHindrance {
    enum class Kind {
        Nul,            // no text file holds one: the file could not be opened again
        NotInEncoding,  // character, the first the encoding cannot hold
        ReadsOtherwise  // the bytes would be read as readAs and give other text
    };
    Kind kind = Kind::Nul;
    size_t line = 0;  // 1-based, of the view text
    char32_t character = 0;
    platform::Encoding readAs = platform::Encoding::Utf8;
};

// How the path stands now against the file read or last saved.
struct DiskChange {
    enum class Kind {
        None,           // the same file as read or saved, or none at all
        Changed,        // another program changed or replaced it
        LeadsElsewhere  // the path now leads to another file: a link put in, a folder moved
    };
    Kind kind = Kind::None;
    std::string leadsTo;  // LeadsElsewhere: the file the path leads to, links followed
    std::string ledTo;    // LeadsElsewhere: the one it led to
};

class IniFile {
  public:
    IniFile() = default;
    IniFile(std::string bytes, FileStamp stamp)
        : bytes_(std::move(bytes)), stamp_(std::move(stamp)) {}

    // The file, and the text the view shows of it, decoded once. Throws Error when the file
    // cannot be read or is no text.
    struct Read;
    static Read readWithText(const std::string& path);
    // The same, the bytes read reported to progress ("Reading the INI file"); none when a stop
    // was asked for.
    static std::optional<Read> readWithText(const std::string& path, platform::Progress progress);

    // The decoded text, its line ends as in the file, the last line ended too.
    std::string viewText() const;
    // The encoding the file was read in, which a save writes too.
    platform::Encoding encoding() const;

    // The file's bytes for a view text whose lines are ended by LF (CR LF and CR are taken too,
    // U+2028 and U+2029 are not line ends). AsRead: lines equal to lines of the file, in order,
    // are written from the file's own bytes with their own line ends; other lines are encoded
    // as the file was and take its first line end. So an unedited view gives the file's bytes.
    // Utf8: every line as the view shows it, in UTF-8, with the line ends as for AsRead and a
    // UTF-8 byte order mark and end-of-file mark where the file had them. Throws Error for
    // text with a hindrance (see hindranceTo).
    std::string bytesFor(std::string_view viewText, SaveEncoding as = SaveEncoding::AsRead) const;

    // Why the view text cannot be saved so that the file reads back as the view shows it, if
    // it cannot: a NUL first, then a character the encoding lacks, then bytes read otherwise.
    std::optional<SaveHindrance> hindranceTo(std::string_view viewText,
                                             SaveEncoding as = SaveEncoding::AsRead) const;

    // Whether saving the view text would write what the file held when it was read or saved.
    bool holds(std::string_view viewText) const;

    // Whether another program has changed the file since, and whether the path leads to it.
    DiskChange changeOnDisk(const std::string& path) const;
    bool changedOnDisk(const std::string& path) const {
        return changeOnDisk(path).kind != DiskChange::Kind::None;
    }

    // Saves the bytes for the view text through the one file writer (platform/file_writer.h);
    // they then become the file's. Throws Error on failure, as the writer does.
    void save(const std::string& path, std::string_view viewText,
              SaveEncoding as = SaveEncoding::AsRead);

  private:
    std::string bytes_;
    FileStamp stamp_;
};

struct IniFile::Read {
    IniFile file;
    std::string viewText;
};

}  // namespace velmora::ini

// The INI section reader the converter once asked for each section's entries, kept for the tests
// as the statement of its rules: the entries of a section fetched by name (each entry a
// "key=value" text followed by a NUL), against which the one-pass scan and the streamed document
// are checked.
//
// The file is read and indexed once, when the reader is made. The n-th request for a name gets
// the n-th section of that name, so that a name given twice keeps both sections' entries. The
// entries of a section are the entry lines under its header, up to the next header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::ini {

class ProfileSectionReader {
  public:
    struct FromFile {};
    // Reads and indexes the file; throws Error when it cannot be read or is no text.
    ProfileSectionReader(FromFile, const std::string& path);
    // Indexes text already decoded.
    explicit ProfileSectionReader(std::string text);
    // The index points into the text it holds.
    ProfileSectionReader(const ProfileSectionReader&) = delete;
    ProfileSectionReader& operator=(const ProfileSectionReader&) = delete;

    // Fills buffer with the entries of the next section of that name, each followed by a NUL, and
    // returns the number of characters placed; 0 when there is no further section of that name.
    size_t GetPrivateProfileSection(std::string_view name, std::string& buffer);

    // The 1-based line of the first entry last delivered that holds a character XML 1.0 cannot
    // carry; 0 when there is none.
    size_t lastBadLine() const { return lastBadLine_; }

  private:
    // A section's entries are read from its lines when it is asked for: the index holds no
    // more than where each section lies.
    struct Section {
        size_t bodyStart;  // where the text of the header line ends
        size_t bodyEnd;    // where the next header line starts, or the text ends
        size_t headerLine;
        size_t nextOfName = kNone;  // the next section of the same name
    };
    struct NameCursor {
        size_t next;  // the next section of the name to deliver, kNone when all were
        size_t last;  // the last one, where a further one is linked
    };
    static constexpr size_t kNone = static_cast<size_t>(-1);

    void index();
    void addSection(std::string_view name, size_t bodyStart, size_t headerLine);
    void readEntries(const Section& s, std::string& buffer);

    std::string text_;
    std::vector<Section> sections_;
    std::unordered_map<std::string_view, NameCursor> byName_;  // keys point into text_
    size_t lastBadLine_ = 0;
};

}  // namespace velmora::ini

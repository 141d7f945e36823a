// The section-list document's bytes, written as the INI file's sections are read: the layout and
// escaping of libxml2's save of the same tree (UTF-8 declaration, no indentation, "<Value/>" for
// empty text; &, <, > and CR escaped), in pieces of about kChunkSize bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/ini_survey.h"
#include "ini/section_scan.h"

namespace modConvert {

inline constexpr size_t kChunkSize = 1 << 20;

// Where the bytes go: a failed write throws WriteFailed.
class ByteOut {
  public:
    explicit ByteOut(int fd) : fd_(fd) { buffer_.reserve(kChunkSize + 4096); }
    void put(std::string_view s) { buffer_.append(s); }
    // The escaped text.
    void text(std::string_view s) { appendEscaped(buffer_, s); }
    std::string& buffer() { return buffer_; }
    // Writes what is held once it reaches the piece size, or always.
    void flush(bool always = false);

    static void appendEscaped(std::string& to, std::string_view s);

  private:
    int fd_;
    std::string buffer_;
};

struct WriteFailed {
    int error;  // errno
};

// Writes the document of the sections the survey counted; throws Error when the file no longer
// holds what it counted.
class SectionListWriter : public velmora::ini::SectionSink {
  public:
    SectionListWriter(const Survey& survey, ByteOut& out);
    void header(const velmora::ini::ScannedLine& line) override;
    void entry(const velmora::ini::ScannedLine& line) override;
    // Closes the document.
    void finish();

  private:
    void closeSection();

    const Survey& survey_;
    ByteOut& out_;
    size_t index_ = 0;  // of the section after the open one
    size_t nextLarge_ = 0;
    bool open_ = false;
    bool large_ = false;  // the open section's Keys go straight out
    size_t keys_ = 0;
    std::string held_;  // the open section's Keys, until its Count is known
};

}  // namespace modConvert

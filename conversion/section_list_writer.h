// The section-list document's bytes, written as the INI file's sections are read: the layout and
// escaping of libxml2's save of the same tree (UTF-8 declaration, no indentation, "<Value/>" for
// empty text; &, <, > and CR escaped), in pieces of about kChunkSize bytes.
// Speed device: writes what libxml2's save of the section-list tree writes, byte for byte;
// tested by tests/conversion/byte_identity_test.cpp and the ini_convert fuzz target.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "conversion/ini_survey.h"
#include "ini/section_scan.h"

namespace velmora::conversion {

inline constexpr size_t kChunkSize = 1 << 20;

// A growing run of bytes, written through room() without the checks of a string's appends.
class Bytes {
  public:
    // Space for n more bytes at the end; commit() says how many were written.
    char* room(size_t n) {
        if (size_ + n > capacity_)
            grow(size_ + n);
        return data_.get() + size_;
    }
    void commit(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
    void put(std::string_view s) {
        if (s.empty())
            return;
        std::memcpy(room(s.size()), s.data(), s.size());
        size_ += s.size();
    }
    std::string_view view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }

  private:
    void grow(size_t atLeast);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Where the bytes go: a failed write throws WriteFailed.
class ByteOut {
  public:
    explicit ByteOut(int fd);
    Bytes& bytes() { return bytes_; }
    // Writes what is held once it reaches the piece size, or always.
    void flush(bool always = false);

  private:
    int fd_;
    off_t written_ = 0;
    Bytes bytes_;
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
    Bytes held_;  // the open section's Keys, until its Count is known
};

}  // namespace velmora::conversion

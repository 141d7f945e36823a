// The bytes of an INI text, read at any offset as often as an edit needs: a file's, open and
// locked by its reader, or a text held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::ini {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual size_t size() const = 0;
    // Up to n bytes from offset into to; fewer only at the end. Throws Error on a read failure.
    virtual size_t read(size_t offset, char* to, size_t n) const = 0;
};

// An open file, as big as it was when this was made.
class FileBytes : public ByteSource {
  public:
    FileBytes(int fd, std::string path);
    size_t size() const override { return size_; }
    size_t read(size_t offset, char* to, size_t n) const override;
    const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
    size_t size_ = 0;
};

class MemoryBytes : public ByteSource {
  public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    size_t size() const override { return bytes_.size(); }
    size_t read(size_t offset, char* to, size_t n) const override;

  private:
    std::string_view bytes_;
};

}  // namespace velmora::ini

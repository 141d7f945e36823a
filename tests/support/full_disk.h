// A full disk for tests: a file system of a few pages of memory, mounted on a scratch folder in a
// mount namespace of the calling thread's own, so that nothing else sees it. Mounting needs root;
// where it is refused, available() is false and the test skips.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

class FullDisk {
  public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool available() const { return mounted_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Takes up every byte that is left, with a file named "filler".
    void fill() const;

  private:
    std::filesystem::path path_;
    int ownNamespace_ = -1;  // the namespace to go back to
    bool mounted_ = false;
};

}  // namespace velmora::test

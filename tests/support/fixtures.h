// Test helpers: fixture paths, a scratch folder per test, whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

std::string fixture(const std::string& relative);
std::string programDir();

std::string readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::string& bytes);

// A new empty folder, removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Sets an environment variable (or unsets it, for nullptr) for the object's lifetime.
class EnvScope {
  public:
    EnvScope(const char* name, const char* value);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

bool runningAsRoot();

}  // namespace velmora::test

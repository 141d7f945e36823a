// Changes of an INI text as byte ranges in order, and where they go: into a list, for a text a
// view holds, or into the file's new content (ini/file_patcher.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ini {

// length bytes from offset become text.
struct Patch {
    size_t offset = 0;
    size_t length = 0;
    std::string text;
};

class PatchSink {
  public:
    virtual ~PatchSink() = default;
    // Called in the order of the offsets; none overlaps the one before.
    virtual void replace(size_t offset, size_t length, std::string_view bytes) = 0;
};

class PatchList : public PatchSink {
  public:
    void replace(size_t offset, size_t length, std::string_view bytes) override {
        // Lines added one after another at one place are one insertion.
        if (!patches.empty() && length == 0 &&
            patches.back().offset + patches.back().length == offset) {
            patches.back().text.append(bytes);
            return;
        }
        patches.push_back(Patch{offset, length, std::string(bytes)});
    }
    std::vector<Patch> patches;
};

}  // namespace velmora::ini

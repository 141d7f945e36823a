// What the fuzz targets share: a scratch folder of the process for the files an input needs, and
// a check that stops the run at the first promise broken.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// Prints what failed and aborts, so that the fuzzer keeps the input and the replay test fails.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok)
        fail(what, detail);
}

// A folder of this process, made in the temporary directory on first use and removed at exit.
const std::filesystem::path& scratchDir();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora::fuzz

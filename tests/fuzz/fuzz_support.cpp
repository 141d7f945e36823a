/*
 * Gives fuzz targets a scratch folder, whole-file reads and writes, and a way to stop. Later
 * scratchDir calls reuse the first call's folder. A folder or write that fails ends in an abort.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmora::fuzz {

namespace {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in tmpl itself, so path_ is set afterwards.
        if (!::mkdtemp(tmpl.data()))
            fail("cannot make a scratch folder", tmpl);
        path_ = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    // Runs no static destructors, so the scratch folder outlives a failed check.
    std::abort();
}

const std::filesystem::path& scratchDir() {
    static const ScratchFolder folder;
    return folder.path();
}

std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes first, so the check also sees errors in buffered bytes.
    out.close();
    check(static_cast<bool>(out), "cannot write a scratch file", path.string());
}

}  // namespace velmora::fuzz

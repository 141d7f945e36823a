#include "platform/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/error.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using velmora::platform::saveFile;
using namespace velmora::test;

namespace {

size_t filesIn(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(FileWriter, ReplacesContentAndKeepsPermissions) {
    ScratchDir dir;
    std::string f = dir.file("a.txt");
    writeBytes(f, "old");
    ::chmod(f.c_str(), 0640);
    saveFile(f, "new");
    EXPECT_EQ(readBytes(f), "new");
    struct stat st {};
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(FileWriter, FollowsASymlinkToItsTarget) {
    ScratchDir dir;
    writeBytes(dir.file("real.txt"), "old");
    fs::create_symlink("real.txt", dir.path() / "link.txt");
    saveFile(dir.file("link.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(readBytes(dir.file("real.txt")), "new");
}

TEST(FileWriter, AFailureLeavesTheOldFile) {
    ScratchDir dir;
    std::string ro = dir.file("ro.txt");
    writeBytes(ro, "keep");
    ::chmod(ro.c_str(), 0444);
    EXPECT_THROW(saveFile(ro, "lost"), velmora::Error);
    EXPECT_EQ(readBytes(ro), "keep");
    EXPECT_THROW(saveFile(dir.file("missing/x.txt"), "x"), velmora::Error);
    EXPECT_THROW(saveFile(dir.path().string(), "x"), velmora::Error);
    try {
        saveFile("/dev/full", "x");
        FAIL() << "a full disk must be reported";
    } catch (const velmora::Error& e) {
        EXPECT_EQ(e.number(), ENOSPC);
    }
    EXPECT_EQ(filesIn(dir.path()), 1u) << "no temporary file is left behind";
}

}  // namespace

#include "platform/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/fixtures.h"

using namespace velmora::platform;
using namespace velmora::test;

namespace {

TEST(TempFile, TheTemporaryDirectoryHonoursTmpdir) {
    std::string dir;
    {
        EnvScope env("TMPDIR", "/some/where");
        EXPECT_EQ(GetTempPath(dir), 12u);
        EXPECT_EQ(dir, "/some/where/");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EnvScope env("TMPDIR", unset);
        GetTempPath(dir);
        EXPECT_EQ(dir, "/tmp/");
    }
}

TEST(TempFile, MakesNewEmptyFilesNamedWithThePrefix) {
    ScratchDir scratch;
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        std::string path;
        ASSERT_NE(GetTempFileName(scratch.path().string(), "XML", path), 0u);
        std::filesystem::path p(path);
        EXPECT_EQ(p.parent_path(), scratch.path());
        EXPECT_EQ(p.filename().string().rfind("XML", 0), 0u);
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 50u);
}

TEST(TempFile, ReturnsZeroWhenNoFileCanBeMade) {
    ScratchDir scratch;
    std::string path = "unchanged";
    EXPECT_EQ(GetTempFileName(scratch.file("missing"), "XML", path), 0u);
    EXPECT_EQ(path, "unchanged");
    if (!runningAsRoot()) {
        ::chmod(scratch.path().c_str(), 0555);
        EXPECT_EQ(GetTempFileName(scratch.path().string(), "XML", path), 0u);
    }
}

}  // namespace

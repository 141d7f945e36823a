/*
 * Checks where temporary files go, how they are named and created, and that failure gives an empty
 * result instead of a path. The tests change TMPDIR only through scoped objects and make their
 * files in a scratch directory.
 */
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
    {
        EnvScope env("TMPDIR", "/some/where");
        EXPECT_EQ(temporaryDirectory(), "/some/where/");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EnvScope env("TMPDIR", unset);
        // The fallback ends in a slash, as does the TMPDIR result above, which gains one.
        EXPECT_EQ(temporaryDirectory(), "/tmp/");
    }
}

TEST(TempFile, MakesNewEmptyFilesNamedWithThePrefix) {
    ScratchDir scratch;
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        std::optional<std::string> path = createTemporaryFile(scratch.path().string(), "XML");
        ASSERT_TRUE(path);
        std::filesystem::path p(*path);
        EXPECT_EQ(p.parent_path(), scratch.path());
        EXPECT_EQ(p.filename().string().rfind("XML", 0), 0u);
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
        struct stat st {};
        ::stat(path->c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(*path);
    }
    // The set drops duplicates, so 50 entries mean no path was handed out twice.
    EXPECT_EQ(names.size(), 50u);
}

TEST(TempFile, GivesNothingWhenNoFileCanBeMade) {
    ScratchDir scratch;
    EXPECT_FALSE(createTemporaryFile(scratch.file("missing"), "XML"));
    // Root may write whatever the mode bits say, so 0555 would not stop the creation.
    if (!runningAsRoot()) {
        ::chmod(scratch.path().c_str(), 0555);
        EXPECT_FALSE(createTemporaryFile(scratch.path().string(), "XML"));
    }
}

}  // namespace

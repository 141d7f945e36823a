/*
 * Checks that a source hands out a file's content in blocks of limited size, without its byte
 * order mark, and can do so again after a rewind. It also checks that the source notices a later
 * write to the file and that opening fails with an error.
 */
#include "ini/ini_source.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "support/fixtures.h"

using namespace velmora::ini;
using velmora::test::ScratchDir;
using velmora::test::writeBytes;

namespace {

std::string readAll(IniSource& source) {
    std::string all, block;
    source.rewind();
    while (source.read(block)) {
        EXPECT_LE(block.size(), kBlockSize);
        all += block;
    }
    return all;
}

TEST(IniSource, ReadsTheBytesAfterTheByteOrderMarkAsOftenAsAsked) {
    ScratchDir dir;
    // The body is 15 bytes longer than a block, so it takes more than one read, and the second
    // full pass shows that rewinding returns behind the mark, not to it.
    std::string body = "[A]\n" + std::string(kBlockSize + 10, 'x') + "\n";
    writeBytes(dir.file("in.ini"), "\xEF\xBB\xBF" + body);
    IniSource source(dir.file("in.ini"));
    EXPECT_EQ(source.guess().encoding, velmora::platform::Encoding::Utf8);
    EXPECT_EQ(source.guess().bomSize, 3u);
    EXPECT_EQ(readAll(source), body);
    EXPECT_EQ(readAll(source), body);
    EXPECT_FALSE(source.changed());
}

TEST(IniSource, TellsWhenTheFileWasWrittenMeanwhile) {
    ScratchDir dir;
    writeBytes(dir.file("in.ini"), "[A]\nk=v\n");
    IniSource source(dir.file("in.ini"));
    writeBytes(dir.file("in.ini"), "[A]\nk=v\n[B]\n");
    EXPECT_TRUE(source.changed());
}

TEST(IniSource, AFileThatCannotBeOpenedIsAnError) {
    ScratchDir dir;
    EXPECT_THROW(IniSource(dir.file("missing.ini")), velmora::Error);
    EXPECT_THROW(IniSource(dir.path().string()), velmora::Error);
}

}  // namespace

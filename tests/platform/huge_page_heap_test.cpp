/*
 * Runs the probe program through the shell and compares its whole output, the heap setting and
 * then the bracketed arguments, with the expected text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// What the probe prints when started through the shell with command.
std::string probe(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[256];
    while (out && std::fgets(buffer, sizeof buffer, out.get())) text += buffer;
    return text;
}

// The kernel brackets the mode in force, so "always [madvise] never" counts as on; a file that
// cannot be read counts as off.
bool hugePagesOff() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return !std::getline(mode, line) || line.find("[never]") != std::string::npos;
}

const std::string kProbe = VELMORA_HEAP_PROBE;

TEST(HugePageHeap, RestartsOnceWithTheSettingAndTheSameArguments) {
    if (hugePagesOff())
        GTEST_SKIP() << "transparent huge pages are off here";
    EXPECT_EQ(probe("env -u GLIBC_TUNABLES " + kProbe + " 'two words' '' --x"),
              "glibc.malloc.hugetlb=1\n[two words]\n[]\n[--x]\n");
}

TEST(HugePageHeap, LeavesTheUsersOwnSettingAlone) {
    EXPECT_EQ(probe("GLIBC_TUNABLES=glibc.malloc.hugetlb=0 " + kProbe + " a"),
              "glibc.malloc.hugetlb=0\n[a]\n");
    // A variable set to nothing still counts as the user's own: the probe prints an empty line,
    // not "(unset)".
    EXPECT_EQ(probe("GLIBC_TUNABLES= " + kProbe), "\n");
}

}  // namespace

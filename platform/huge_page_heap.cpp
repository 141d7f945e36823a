#include "platform/huge_page_heap.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";

bool hugePagesOff() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return !std::getline(mode, line) || line.find("[never]") != std::string::npos;
}

}  // namespace

void restartWithHugePageHeap(char** argv) {
    if (std::getenv(kTunables) || hugePagesOff())
        return;
    if (setenv(kTunables, "glibc.malloc.hugetlb=1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Still this process: go on as it is, and leave the setting to no one else.
    unsetenv(kTunables);
}

}  // namespace velmora::platform

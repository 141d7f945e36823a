// Starts the way the programs do, then prints the heap setting it runs with and its arguments,
// one per line, so a test can see what the restart kept.
#include <cstdio>
#include <cstdlib>

#include "platform/huge_page_heap.h"

int main(int argc, char** argv) {
    velmora::platform::restartWithHugePageHeap(argv);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%s\n", tunables ? tunables : "(unset)");
    for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
}

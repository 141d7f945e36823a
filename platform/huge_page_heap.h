// Backs the heap by transparent huge pages. A large document is millions of small nodes, and a
// heap of 4 KB pages spends a third of a conversion in page faults.
#pragma once

namespace velmora::platform {

// glibc takes the setting only when a program starts, so this starts the program once more,
// with the same arguments, with it set; it returns only when that cannot or need not be done.
// A GLIBC_TUNABLES the user set is left as it is, and so is a system that has huge pages off.
void restartWithHugePageHeap(char** argv);

}  // namespace velmora::platform

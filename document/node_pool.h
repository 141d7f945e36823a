// Where libxml2 takes the memory of its nodes from: a document is millions of nodes of one
// size, and the system allocator's header on each of them alone is 24 MB for a 10 MB INI file.
#pragma once

#include <cstddef>

namespace velmora::xml {

// Makes libxml2 take its nodes from slabs of equal slots, with no header per node, backed by
// huge pages where the system allows; every other block still comes from the system allocator.
// Once per process, before documents are made; later calls do nothing. Under AddressSanitizer,
// or with VELMORA_SYSTEM_MALLOC set (for memory checkers), every block comes from the system
// allocator, still counted as below.
void installNodePool();

// How many blocks libxml2 has asked for and not been given since the pool was installed: a
// failure libxml2 passes over in silence still shows here. Always 0 without the pool.
size_t allocationFailures();

struct NodePoolStats {
    size_t slabs = 0;      // held from the system now
    size_t liveNodes = 0;  // handed out and not yet freed
};
NodePoolStats nodePoolStats();

}  // namespace velmora::xml

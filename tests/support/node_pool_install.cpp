// Every test program runs with libxml2's nodes taken from the node pool, as the programs do:
// installed before main, ahead of any document.
#include "document/node_pool.h"

namespace {

const bool kInstalled = (velmora::xml::installNodePool(), true);

}  // namespace

// Every core test program runs with libxml2's nodes taken from the node pool, as the programs do.
#include <gtest/gtest.h>

#include "document/node_pool.h"

namespace {

class NodePoolEnvironment : public testing::Environment {
  public:
    void SetUp() override { velmora::xml::installNodePool(); }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new NodePoolEnvironment);

}  // namespace

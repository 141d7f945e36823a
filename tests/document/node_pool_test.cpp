/*
 * Checks that blocks of sizeof(xmlNode) taken through libxml2's allocator come from slabs that are
 * reused and given back. nodePoolStats() has no document to ask about, so the tests on counts take
 * a baseline first and compare against it at the end. Those tests ask poolInUse() beforehand and
 * skip when a new element does not show in the counts. The remaining tests look at the bytes of
 * blocks that change size and at the count of requests that failed.
 */
#include "document/node_pool.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/xml_document.h"

using namespace velmora::xml;

namespace {

// Under AddressSanitizer libxml2 keeps the system allocator, and there is no pool to look at.
bool poolInUse() {
    NodePoolStats before = nodePoolStats();
    // The count in the return statement is read while d still holds its element; after d is
    // destroyed the difference would be gone.
    Document d;
    d.appendChild(d.createNode(XML_ELEMENT_NODE, "R", ""));
    return nodePoolStats().liveNodes > before.liveNodes;
}

TEST(NodePool, HandsOutNodesAndGivesEverySlabBackWithTheDocument) {
    if (!poolInUse())
        GTEST_SKIP() << "libxml2 uses the system allocator here";
    const NodePoolStats before = nodePoolStats();
    {
        Document d;
        Node root = d.appendChild(d.createNode(XML_ELEMENT_NODE, "R", ""));
        for (int i = 0; i < 100000; ++i) {
            Node leaf = d.createNode(XML_ELEMENT_NODE, "Leaf", "");
            leaf.text(std::to_string(i));
            root.appendChild(leaf);
        }
        // Taken while the document is alive, since the closing brace below destroys it and its
        // nodes.
        NodePoolStats full = nodePoolStats();
        EXPECT_GE(full.liveNodes, before.liveNodes + 200000);  // an element and a text each
        // 200000 nodes fill ten slabs when a slab holds 20000; larger slabs would make this bound
        // fail.
        EXPECT_GE(full.slabs, before.slabs + 10);
        EXPECT_EQ(root.lastChild().text(), "99999");
    }
    EXPECT_EQ(nodePoolStats().liveNodes, before.liveNodes);
    EXPECT_EQ(nodePoolStats().slabs, before.slabs);
}

TEST(NodePool, SlotsFreedInAnyOrderAreHandedOutAgain) {
    if (!poolInUse())
        GTEST_SKIP() << "libxml2 uses the system allocator here";
    const NodePoolStats before = nodePoolStats();
    std::vector<void*> slots;
    for (int i = 0; i < 40000; ++i) slots.push_back(xmlMalloc(sizeof(xmlNode)));
    const size_t slabsHeld = nodePoolStats().slabs;
    // Freeing the even places leaves 20000 holes between 20000 held slots, so no long free run
    // exists. The next loop must fill these holes without another slab.
    for (size_t i = 0; i < slots.size(); i += 2) xmlFree(slots[i]);
    for (size_t i = 0; i < slots.size(); i += 2) slots[i] = xmlMalloc(sizeof(xmlNode));
    EXPECT_EQ(nodePoolStats().slabs, slabsHeld);
    // Slots go back from last to first, the reverse of how they were taken. The test on i-- ends
    // the loop after index 0 without the unsigned index wrapping into the body.
    for (size_t i = slots.size(); i-- > 0;) {
        std::memset(slots[i], 0xA5, sizeof(xmlNode));  // every byte of a slot is the caller's
        xmlFree(slots[i]);
    }
    EXPECT_EQ(nodePoolStats().liveNodes, before.liveNodes);
    EXPECT_EQ(nodePoolStats().slabs, before.slabs);
}

TEST(NodePool, OtherSizesAndReallocationKeepTheirBytes) {
    void* node = xmlMalloc(sizeof(xmlNode));
    std::memset(node, 'n', sizeof(xmlNode));
    // The block outgrows a node's size here and returns to it below. Only the first
    // sizeof(xmlNode) bytes are compared, because realloc leaves the added ones unset.
    auto* grown = static_cast<char*>(xmlRealloc(node, 4 * sizeof(xmlNode)));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown, sizeof(xmlNode)), std::string(sizeof(xmlNode), 'n'));
    auto* shrunk = static_cast<char*>(xmlRealloc(grown, sizeof(xmlNode)));
    EXPECT_EQ(std::string(shrunk, sizeof(xmlNode)), std::string(sizeof(xmlNode), 'n'));
    xmlFree(shrunk);
    // With its terminator the string takes exactly sizeof(xmlNode) bytes, so the copy is a
    // node-sized block that holds text.
    char* copy = xmlMemStrdup(std::string(sizeof(xmlNode) - 1, 's').c_str());
    EXPECT_EQ(std::string(copy), std::string(sizeof(xmlNode) - 1, 's'));
    xmlFree(copy);
    xmlFree(nullptr);
}

}  // namespace

namespace {

// Every block libxml2 asks for and does not get is counted, so that a failure it passes over in
// silence is still seen.
TEST(NodePool, CountsEveryBlockNotGiven) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the program on a request it cannot meet";
#else
    constexpr size_t kImpossible = size_t(1) << 62;
    void* kept = xmlMalloc(16);
    ASSERT_NE(kept, nullptr);
    // A realloc that fails leaves the old block valid, so kept is still owned here and is freed at
    // the end.
    const std::vector<std::pair<const char*, std::function<void*()> > > requests = {
        {"malloc", [&] { return xmlMalloc(kImpossible); }},
        {"atomic malloc", [&] { return xmlMallocAtomic(kImpossible); }},
        {"realloc", [&] { return xmlRealloc(kept, kImpossible); }},
    };
    for (const auto& [what, request] : requests) {
        // Read anew for each request, so each of the three must add exactly one.
        size_t before = allocationFailures();
        EXPECT_EQ(request(), nullptr) << what;
        EXPECT_EQ(allocationFailures(), before + 1) << what;
    }
    size_t before = allocationFailures();
    void* node = xmlMalloc(sizeof(xmlNode));
    xmlFree(xmlMemStrdup("given"));
    EXPECT_EQ(allocationFailures(), before);
    xmlFree(node);
    xmlFree(kept);
#endif
}

}  // namespace

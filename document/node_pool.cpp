#include "document/node_pool.h"

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace velmora::xml {

namespace {

constexpr size_t kSlot = sizeof(xmlNode);
constexpr int kSlabShift = 21;  // 2 MB: one huge page
constexpr size_t kSlabBytes = size_t(1) << kSlabShift;
constexpr size_t kSlotsPerSlab = kSlabBytes / kSlot;

// A slab's bookkeeping lives outside it, so that its slots fill it.
struct Slab {
    char* base = nullptr;
    void* freeList = nullptr;  // slots given back, each holding the next
    size_t bumped = 0;         // slots handed out from the untouched end so far
    size_t live = 0;
    Slab* prevOpen = nullptr;  // among the slabs with a free slot
    Slab* nextOpen = nullptr;
    bool open = false;
};

// From an address to its slab in two steps: 2^14 groups of 2^12 slabs cover 47 bits.
constexpr int kLowBits = 12;
constexpr int kHighBits = 47 - kSlabShift - kLowBits;
using SlabGroup = std::array<std::unique_ptr<Slab>, size_t(1) << kLowBits>;

class Pool {
  public:
    void* allocate() {
        Lock lock(busy_);
        Slab* s = open_ ? open_ : newSlab();
        if (!s)
            return nullptr;
        void* slot;
        if (s->freeList) {
            slot = s->freeList;
            std::memcpy(&s->freeList, slot, sizeof(void*));
        } else {
            slot = s->base + s->bumped++ * kSlot;
        }
        ++s->live;
        ++liveNodes_;
        if (!s->freeList && s->bumped == kSlotsPerSlab)
            closeSlab(s);
        return slot;
    }

    // False when p is not one of the pool's slots.
    bool release(void* p) {
        Lock lock(busy_);
        Slab* s = slabOf(p);
        if (!s)
            return false;
        std::memcpy(p, &s->freeList, sizeof(void*));
        s->freeList = p;
        --s->live;
        --liveNodes_;
        if (s->live == 0)
            dropSlab(s);
        else if (!s->open)
            openSlab(s);
        return true;
    }

    bool owns(void* p) {
        Lock lock(busy_);
        return slabOf(p) != nullptr;
    }

    NodePoolStats stats() {
        Lock lock(busy_);
        return {slabs_, liveNodes_};
    }

  private:
    // Nodes come and go by the million: a spin on one flag costs far less than a mutex, and a
    // second thread waits only as long as one list operation takes.
    struct Lock {
        std::atomic_flag& f;
        explicit Lock(std::atomic_flag& flag) : f(flag) {
            while (f.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Lock() { f.clear(std::memory_order_release); }
    };

    static size_t highIndex(uintptr_t a) {
        return (a >> (kSlabShift + kLowBits)) & ((size_t(1) << kHighBits) - 1);
    }
    static size_t lowIndex(uintptr_t a) {
        return (a >> kSlabShift) & ((size_t(1) << kLowBits) - 1);
    }

    Slab* slabOf(void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p);
        if (a >> 47)
            return nullptr;
        const std::unique_ptr<SlabGroup>& group = groups_[highIndex(a)];
        return group ? (*group)[lowIndex(a)].get() : nullptr;
    }

    // Throws std::bad_alloc when a new group cannot be had.
    std::unique_ptr<Slab>& entryFor(char* base) {
        auto a = reinterpret_cast<uintptr_t>(base);
        std::unique_ptr<SlabGroup>& group = groups_[highIndex(a)];
        if (!group)
            group = std::make_unique<SlabGroup>();
        return (*group)[lowIndex(a)];
    }

    // 2 MB aligned, so that an address finds its slab by its high bits alone.
    static char* mapAligned() {
        size_t span = 2 * kSlabBytes;
        void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return nullptr;
        auto start = reinterpret_cast<uintptr_t>(m);
        uintptr_t base = (start + kSlabBytes - 1) & ~(kSlabBytes - 1);
        if (base > start)
            munmap(m, base - start);
        if (base + kSlabBytes < start + span)
            munmap(reinterpret_cast<void*>(base + kSlabBytes), start + span - base - kSlabBytes);
        auto* p = reinterpret_cast<char*>(base);
        if (base >> 47) {  // beyond what the slab table covers
            munmap(p, kSlabBytes);
            return nullptr;
        }
        madvise(p, kSlabBytes, MADV_HUGEPAGE);  // a hint: no harm when huge pages are off
        return p;
    }

    // Nothing may be thrown into libxml2: a slab that cannot be had is a null pointer, and the
    // caller falls back on the system allocator.
    Slab* newSlab() {
        char* base = mapAligned();
        if (!base)
            return nullptr;
        try {
            std::unique_ptr<Slab>& entry = entryFor(base);
            entry = std::make_unique<Slab>();
            entry->base = base;
            ++slabs_;
            openSlab(entry.get());
            return entry.get();
        } catch (const std::bad_alloc&) {
            munmap(base, kSlabBytes);
            return nullptr;
        }
    }

    void dropSlab(Slab* s) {
        if (s->open)
            closeSlab(s);
        char* base = s->base;
        entryFor(base).reset();
        munmap(base, kSlabBytes);
        --slabs_;
    }

    void openSlab(Slab* s) {
        s->open = true;
        s->prevOpen = nullptr;
        s->nextOpen = open_;
        if (open_)
            open_->prevOpen = s;
        open_ = s;
    }

    void closeSlab(Slab* s) {
        s->open = false;
        if (s->prevOpen)
            s->prevOpen->nextOpen = s->nextOpen;
        else
            open_ = s->nextOpen;
        if (s->nextOpen)
            s->nextOpen->prevOpen = s->prevOpen;
        s->prevOpen = s->nextOpen = nullptr;
    }

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::array<std::unique_ptr<SlabGroup>, size_t(1) << kHighBits> groups_{};
    Slab* open_ = nullptr;
    size_t slabs_ = 0;
    size_t liveNodes_ = 0;
};

Pool& pool() {
    // Never destroyed: libxml2 may still free nodes while the program ends.
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* p = ::new (storage) Pool;
    return *p;
}

std::atomic<size_t> failures{0};

void* counted(void* p) {
    if (!p)
        failures.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* poolMalloc(size_t size) {
    if (size == kSlot)
        if (void* p = pool().allocate())
            return p;
    return counted(std::malloc(size));
}

void poolFree(void* p) {
    if (p && !pool().release(p))
        std::free(p);
}

void* poolRealloc(void* p, size_t size) {
    if (!p || !pool().owns(p))
        return size ? counted(std::realloc(p, size)) : std::realloc(p, size);
    if (size == kSlot)
        return p;
    void* moved = counted(std::malloc(size));
    if (!moved)
        return nullptr;
    std::memcpy(moved, p, size < kSlot ? size : kSlot);
    poolFree(p);
    return moved;
}

char* poolStrdup(const char* s) {
    size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(poolMalloc(n));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

// The system allocator, counted.
void* systemMalloc(size_t size) {
    return counted(std::malloc(size));
}

void* systemRealloc(void* p, size_t size) {
    return size ? counted(std::realloc(p, size)) : std::realloc(p, size);
}

char* systemStrdup(const char* s) {
    return static_cast<char*>(counted(::strdup(s)));
}

bool wanted() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return std::getenv("VELMORA_SYSTEM_MALLOC") == nullptr;
#endif
}

}  // namespace

void installNodePool() {
    static const bool installed =
        wanted() ? xmlMemSetup(poolFree, poolMalloc, poolRealloc, poolStrdup) == 0
                 : xmlMemSetup(std::free, systemMalloc, systemRealloc, systemStrdup) == 0;
    (void)installed;
}

size_t allocationFailures() {
    return failures.load(std::memory_order_relaxed);
}

NodePoolStats nodePoolStats() {
    return pool().stats();
}

}  // namespace velmora::xml

#include "document/libxml_init.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxslt/xsltutils.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velmora::xml {

namespace {

std::atomic<size_t> failures{0};

// The system allocator's own blocks, only counted when one is refused.
void* counted(void* p) {
    if (!p)
        failures.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void* countedMalloc(size_t size) {
    return counted(std::malloc(size));
}
void* countedRealloc(void* p, size_t size) {
    return counted(std::realloc(p, size));
}
char* countedStrdup(const char* s) {
    return static_cast<char*>(counted(strdup(s)));
}

// Nothing is fetched from outside while parsing: no DTD, entity or stylesheet import.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void silence(void*, const char*, ...) {}

}  // namespace

void initLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The wrappers hand out the system's own blocks, so a block got before is freed alike.
        xmlMemSetup(std::free, countedMalloc, countedRealloc, countedStrdup);
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternal);
        xmlSetGenericErrorFunc(nullptr, silence);
        // The handler above is this thread's; other threads, such as the window's worker,
        // start with this one.
        xmlThrDefSetGenericErrorFunc(nullptr, silence);
        xsltSetGenericErrorFunc(nullptr, silence);
    });
}

size_t allocationFailures() {
    return failures.load(std::memory_order_relaxed);
}

}  // namespace velmora::xml

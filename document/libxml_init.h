// libxml2 and libxslt set up once for the program: nothing fetched from outside, nothing printed,
// and every block they could not get counted, as they pass some such failures over in silence.
#pragma once

#include <cstddef>

namespace velmora::xml {

// Once per process, before the libraries are used; later calls do nothing.
void initLibraries();

// How many blocks libxml2 and libxslt have asked for and not been given so far.
size_t allocationFailures();

// Whether an allocation failed since the watch began: a result made meanwhile may be silently
// incomplete.
class AllocationWatch {
  public:
    bool starved() const { return allocationFailures() != before_; }

  private:
    size_t before_ = allocationFailures();
};

}  // namespace velmora::xml

#include <sys/resource.h>

#include "testing/peak_memory.h"

namespace panofetch::testing {

std::uint64_t PeakMemoryBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
}

}  // namespace panofetch::testing

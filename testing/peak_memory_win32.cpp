/*
 * Asks Windows for this process's memory counters and returns the peak working set, or 0 when the
 * call fails.
 */
#include <windows.h>

#include <psapi.h>  // after windows.h, which it needs

#include "testing/peak_memory.h"

namespace panofetch::testing {

std::uint64_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace panofetch::testing

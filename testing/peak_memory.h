// The most memory this process has held at once, for tests that bound what a
// hostile input may make it take.
#pragma once

#include <cstdint>

namespace panofetch::testing {

// The peak resident set (POSIX) or peak working set (Windows) so far, in bytes.
std::uint64_t PeakMemoryBytes();

}  // namespace panofetch::testing

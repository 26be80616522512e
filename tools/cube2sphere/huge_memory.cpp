/*
 * Aligns and rounds buffers to whole 2 MiB steps on Linux and asks for huge pages there, with
 * plain malloc elsewhere; std::free releases both.
 */
#include "huge_memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cube2sphere {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

#if defined(__linux__)

void* AllocateHuge(std::size_t bytes) {
  // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory != nullptr) madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

void FreeHuge(void* memory, std::size_t) { std::free(memory); }

#else

void* AllocateHuge(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void FreeHuge(void* memory, std::size_t) { std::free(memory); }

#endif

}  // namespace cube2sphere

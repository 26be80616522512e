// Large buffers that are touched once from end to end. Where the system
// offers it, they are backed by huge pages: first touch of fresh memory is a
// large part of a conversion's cost, and a huge page takes one fault where
// small pages take hundreds.
#pragma once

#include <cstddef>

namespace cube2sphere {

// Returns nullptr when the memory cannot be had.
void* AllocateHuge(std::size_t bytes);
void FreeHuge(void* memory, std::size_t bytes);

}  // namespace cube2sphere

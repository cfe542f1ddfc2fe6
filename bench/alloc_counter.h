// Heap bytes in use and their peak, counted by the benchmark binary's own
// operator new and delete (what the engine's strings and vectors take).
#pragma once
#include <cstddef>

namespace dkbench {

std::size_t heapInUse();
// The most in use at once since the last resetHeapPeak.
std::size_t heapPeak();
void resetHeapPeak();

}  // namespace dkbench

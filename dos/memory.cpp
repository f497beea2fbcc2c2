// Conventional memory as a budget.  The engines size their buffers by it
// and take their allocations from it; nothing is allocated here.
#include <cstddef>

#include "dos/dos.h"

namespace dos {

namespace {
size_t budget = kInitialMemory;  // the whole of conventional memory
size_t taken = 0;                // bytes taken and not yet returned
}  // namespace

void SetMemoryBudget(size_t bytes) { budget = bytes; }

size_t FreeMemory() { return budget > taken ? budget - taken : 0; }

size_t LargestFreeBlock() { return FreeMemory(); }

bool TakeMemory(size_t bytes) {
  if (bytes > FreeMemory()) return false;
  taken += bytes;
  return true;
}

void ReturnMemory(size_t bytes) { taken = bytes > taken ? 0 : taken - bytes; }

}  // namespace dos

/*
 * Trims glibc's heap under a function-local lock; with other C libraries the function is empty.
 */
#include "engine/core/heap.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace iron {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  static std::mutex one;
  std::lock_guard<std::mutex> lock(one);
  malloc_trim(0);
#endif
}

}  // namespace iron

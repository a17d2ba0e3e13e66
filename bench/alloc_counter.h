// bench/alloc_counter.h — counts every operator new of the benchmark program, to check that a
// steady-state frame allocates nothing. Include it in exactly one source file of a benchmark.
// With IRON_TRACE_ALLOC set, AllocationTrace(true) prints a backtrace of each allocation (find the
// culprit with addr2line).
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <execinfo.h>

namespace iron::bench {
inline std::atomic<long> g_allocations{0};
inline bool g_traceAllocations = false;
inline long Allocations() { return g_allocations.load(std::memory_order_relaxed); }
inline void AllocationTrace(bool on) { g_traceAllocations = on && std::getenv("IRON_TRACE_ALLOC"); }
}  // namespace iron::bench

void* operator new(std::size_t n) {
  iron::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (iron::bench::g_traceAllocations) {
    iron::bench::g_traceAllocations = false;  // backtrace may allocate
    void* frames[24];
    backtrace_symbols_fd(frames, backtrace(frames, 24), 2);
    std::fputs("----\n", stderr);
    iron::bench::g_traceAllocations = true;
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// bench/process_cpu.h — CPU time of the whole process, every thread together. A drawn frame's
// pixels are filled by the software rasterizer's own threads, which a benchmark's CPU column
// (the calling thread's) does not see; on a busy machine this sum of work also moves far less
// than the wall time does.
#pragma once

#include <sys/resource.h>

namespace iron::bench {

// [s] user and system time of all the process's threads so far.
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace iron::bench

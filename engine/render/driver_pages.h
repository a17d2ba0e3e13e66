// engine/render/driver_pages.h — handing back the pages of the GL driver's shader compiler that
// the process mapped once and does not need resident.
//
// A software GL driver (llvmpipe) brings in LLVM: loading it runs static set-up code spread over
// its whole 100 MB of machine code, and the kernel maps 64 KB around every page touched, so some
// 45 MB of it stay resident in a process that afterwards runs a small part. Those pages are clean
// copies of the library file: dropping them from the process's page table loses nothing (a later
// call maps them again from the page cache). Only read-only file mappings without a private
// change are ever touched; writable data and relocated tables stay.
// Linux only (/proc/self/smaps, madvise); elsewhere nothing is trimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace iron {

struct MappedRange {
  uintptr_t begin = 0, end = 0;  // [begin, end), page aligned
  bool operator==(const MappedRange&) const = default;
};

// The mappings in `smaps` (the text of /proc/PID/smaps) that are read-only (no 'w'), backed by a
// file whose name contains `library`, and hold no privately changed page (Private_Dirty 0 and
// no Anonymous pages). Malformed lines are skipped; a mapping whose fields are missing is left.
std::vector<MappedRange> CleanLibraryRanges(std::string_view smaps, std::string_view library);

// Drops the clean ranges of the libraries named "libLLVM" from this process's resident set and
// asks the kernel not to read around later faults in them. Returns the size of the ranges dropped
// [bytes] (0 where
// nothing was mapped, or the system offers no such call).
size_t TrimDriverCompilerPages();

}  // namespace iron

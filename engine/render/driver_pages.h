// engine/render/driver_pages.h — handing back the pages of the GL driver's shader compiler that
// the process mapped once and does not need resident.
//
// A software GL driver (llvmpipe) brings in LLVM: loading it runs static set-up code spread over
// its whole 100 MB of machine code, and the kernel maps 64 KB around every page touched, so some
// 45 MB of it stay resident in a process that afterwards runs a small part of it. Machine code
// is a clean copy of the library file: dropping it from the process's page table loses nothing
// (a later call maps the page it runs again from the page cache). Only the executable mappings
// are touched, and only of a library that patches no code at load (no text relocations); its
// data and relocated tables stay as they are.
// Linux only (/proc/self/maps, madvise); elsewhere nothing is trimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace iron {

struct MappedRange {
  uintptr_t begin = 0, end = 0;  // [begin, end), page aligned
  bool operator==(const MappedRange&) const = default;
};

// The mappings in `maps` (the text of /proc/PID/maps) that are executable and not writable
// ("r-xp"), backed by a file whose name contains `library`. Malformed lines are skipped.
std::vector<MappedRange> LibraryCodeRanges(std::string_view maps, std::string_view library);

// Drops the machine code of the loaded libraries named "libLLVM" from this process's resident
// set and asks the kernel to map only the page a later fault needs there. Returns the size of
// the ranges dropped [bytes]: 0 where no such library is loaded, where it has text relocations,
// or where the system offers no such call.
size_t TrimDriverCompilerPages();

// The resident pages backed by files in `statm` (the text of /proc/PID/statm: its third field).
// Null when the text is malformed.
std::optional<size_t> SharedResidentPages(std::string_view statm);

// A later compile (a program variant first drawn seconds into a level) maps back the compiler's
// code it runs, some 20 MB. The keeper is a thread that looks at this process's resident file
// pages every `periodSeconds` and trims the compiler's pages again once they grew by
// `growthBytes` since the last trim; it never touches the game thread.
struct DriverPageKeeperSettings {
  float periodSeconds = 0.25f;    // [s] between looks; a look reads /proc/self/statm
  size_t growthBytes = 4u << 20;  // [bytes] growth of resident file pages that calls for a trim
};
// Starts the keeper (a second call while it runs changes nothing). Linux only; elsewhere nothing.
void StartDriverPageKeeper(DriverPageKeeperSettings settings = {});
// Stops and joins the keeper; nothing when it does not run.
void StopDriverPageKeeper();
// Trims the keeper made since it started (tests).
int DriverPageKeeperTrims();

}  // namespace iron

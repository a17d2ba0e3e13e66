/*
 * Drops the machine code pages of loaded libLLVM libraries from the process, once on request or
 * repeatedly from a background thread. TrimDriverCompilerPages first rules out libraries patched
 * at load, then finds their ranges with LibraryCodeRanges and passes them to madvise.
 * StartDriverPageKeeper runs KeepDriverPages, which trims when resident file memory has grown
 * enough over a baseline. One static Keeper holds the thread, and its mutex guards the stop flag
 * and the trim count.
 */
#include "engine/render/driver_pages.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace iron {
namespace {

constexpr std::string_view kCompilerLibrary = "libLLVM";

// Cuts the first line off `text`. When no newline is left, the rest is the line and `text` becomes
// empty, which ends the caller's loop.
std::string_view NextLine(std::string_view& text) {
  const size_t n = text.find('\n');
  std::string_view line = text.substr(0, n);
  text = n == std::string_view::npos ? std::string_view() : text.substr(n + 1);
  return line;
}

// The whole string must be hex digits: "12x" fails, though `out` has been written by then.
bool ParseHex(std::string_view s, uintptr_t* out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out, 16);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// The next space-separated field of `rest`, which moves past it.
std::string_view Field(std::string_view& rest) {
  // find returns npos when nothing matches; the min turns that into the end of the text, so a
  // missing field comes back empty.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const size_t n = std::min(rest.find(' '), rest.size());
  std::string_view f = rest.substr(0, n);
  rest.remove_prefix(n);
  return f;
}

#if defined(__linux__)
// True when a loaded library whose file name contains `library` asks the loader to patch its
// code (DT_TEXTREL, or DF_TEXTREL in DT_FLAGS): its code pages may then differ from the file.
bool PatchesItsCode(std::string_view library) {
  // dl_iterate_phdr takes a plain function pointer, so the lambda cannot capture and gets its
  // input and result through `data`.
  struct Query {
    std::string_view library;
    bool patches = false;
  } q{library};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        // Returning 0 goes on to the next library; any other value would end the walk.
        if (!info->dlpi_name || std::string_view(info->dlpi_name).find(q->library) == std::string_view::npos)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          // p_vaddr is relative to where the library was loaded, so the load address is added.
          const auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          for (; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) q->patches = true;
        }
        return 0;
      },
      &q);
  return q.patches;
}
#endif

}  // namespace

std::vector<MappedRange> LibraryCodeRanges(std::string_view maps, std::string_view library) {
  std::vector<MappedRange> out;
  // An empty name would be found in every file name and so match all mapped code.
  if (library.empty()) return out;
  while (!maps.empty()) {
    // "7f12a000-7f12b000 r-xp 00000000 08:01 1234   /usr/lib/libX.so"
    std::string_view rest = NextLine(maps);
    const std::string_view range = Field(rest), perms = Field(rest);
    Field(rest), Field(rest), Field(rest);  // offset, device, inode
    // The path is the whole remainder and not a Field, so a path with spaces stays in one piece.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view path = rest;
    const size_t dash = range.find('-');
    MappedRange r;
    if (dash == std::string_view::npos || !ParseHex(range.substr(0, dash), &r.begin) ||
        !ParseHex(range.substr(dash + 1), &r.end) || r.end <= r.begin)
      continue;
    // Exactly "r-xp": a writable mapping may hold changes that dropping would lose. The slash test
    // leaves out entries with no file, such as [vdso].
    if (perms != "r-xp" || path.substr(0, 1) != "/") continue;
    // Only the file name counts, so a directory with a matching name selects nothing.
    const std::string_view file = path.substr(path.rfind('/') + 1);
    if (file.find(library) != std::string_view::npos) out.push_back(r);
  }
  return out;
}

size_t TrimDriverCompilerPages() {
#if defined(__linux__) && defined(MADV_DONTNEED) && defined(MADV_RANDOM)
  // Pages the loader patched exist only in memory. Once dropped, they would come back from the
  // file without the patches.
  if (PatchesItsCode(kCompilerLibrary)) return 0;
  std::ifstream in("/proc/self/maps");
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  size_t given = 0;
  for (const MappedRange& r : LibraryCodeRanges(text.str(), kCompilerLibrary)) {
    void* at = reinterpret_cast<void*>(r.begin);
    const size_t size = r.end - r.begin;
    // On a private file mapping the next access reads the page from the file again. The sum counts
    // whole ranges, however much of them was resident.
    if (madvise(at, size, MADV_DONTNEED) == 0) given += size;
    madvise(at, size, MADV_RANDOM);  // a later call maps the page it runs, not 64 KB around it
  }
  return given;
#else
  return 0;
#endif
}

// For "1000 400 300 20 0 90 0" the result is 300. The field must be digits to its end.
std::optional<size_t> SharedResidentPages(std::string_view statm) {
  // "size resident shared text lib data dt", in pages
  Field(statm), Field(statm);
  const std::string_view shared = Field(statm);
  size_t pages = 0;
  const auto r = std::from_chars(shared.data(), shared.data() + shared.size(), pages);
  if (shared.empty() || r.ec != std::errc() || r.ptr != shared.data() + shared.size()) return std::nullopt;
  return pages;
}

namespace {

struct Keeper {
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  bool stop = false;
  int trims = 0;
  // A program that ends without StopDriverPageKeeper still ends cleanly.
  ~Keeper() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread.joinable()) thread.join();
  }
};
Keeper& K() {
  static Keeper k;
  return k;
}

#if defined(__linux__)
std::optional<size_t> SharedResidentBytes() {
  std::ifstream in("/proc/self/statm");
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const auto pages = SharedResidentPages(text);
  if (!pages) return std::nullopt;
  return *pages * size_t(sysconf(_SC_PAGESIZE));
}

void KeepDriverPages(DriverPageKeeperSettings settings) {
  Keeper& k = K();
  // The floor keeps a zero or negative period from turning the loop into a busy one.
  const auto period = std::chrono::duration<float>(std::max(settings.periodSeconds, 0.01f));
  std::optional<size_t> base = SharedResidentBytes();
  std::unique_lock lock(k.mutex);
  // wait_for returns the predicate's value: a timeout gives false and leads to another look, while
  // a stop request ends the loop without waiting out the period.
  while (!k.wake.wait_for(lock, period, [&] { return k.stop; })) {
    // Reading /proc and trimming run unlocked, so that stopping or reading the count need not wait
    // for them.
    lock.unlock();
    const std::optional<size_t> now = SharedResidentBytes();
    // With a baseline of 60 MB and a growth of 4 MB, a trim runs once 64 MB is reached.
    if (now && base && *now >= *base + settings.growthBytes) {
      const bool trimmed = TrimDriverCompilerPages() > 0;
      // Measured again even if nothing was trimmed; otherwise the same growth would call for a
      // trim at every look.
      base = SharedResidentBytes();
      lock.lock();
      k.trims += trimmed;
      continue;
    }
    if (now && (!base || *now < *base)) base = now;  // others gave pages back: measure from there
    lock.lock();
  }
}
#endif

}  // namespace

void StartDriverPageKeeper(DriverPageKeeperSettings settings) {
#if defined(__linux__)
  Keeper& k = K();
  std::lock_guard lock(k.mutex);
  if (k.thread.joinable()) return;
  // Left true by an earlier stop; without the reset a restarted thread would end at once.
  k.stop = false;
  k.thread = std::thread(KeepDriverPages, settings);
#else
  (void)settings;
#endif
}

void StopDriverPageKeeper() {
  Keeper& k = K();
  {
    // The lock must be released before the join, because the thread needs the mutex to leave its
    // wait.
    std::lock_guard lock(k.mutex);
    if (!k.thread.joinable()) return;
    k.stop = true;
  }
  k.wake.notify_all();
  // After the join the thread is no longer joinable, which lets a second stop return early and a
  // new start go ahead.
  k.thread.join();
}

int DriverPageKeeperTrims() {
  Keeper& k = K();
  std::lock_guard lock(k.mutex);
  return k.trims;
}

}  // namespace iron

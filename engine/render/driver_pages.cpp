#include "engine/render/driver_pages.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace iron {
namespace {

std::string_view NextLine(std::string_view& text) {
  const size_t n = text.find('\n');
  std::string_view line = text.substr(0, n);
  text = n == std::string_view::npos ? std::string_view() : text.substr(n + 1);
  return line;
}

bool ParseHex(std::string_view s, uintptr_t* out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out, 16);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// "7f12a000-7f12b000 r-xp 00000000 08:01 1234   /usr/lib/libX.so": the range, the permissions
// and the path (empty for anonymous memory). False when the line is not a mapping's head.
bool ParseHead(std::string_view line, MappedRange* range, std::string_view* perms, std::string_view* path) {
  const size_t dash = line.find('-'), space = line.find(' ');
  if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) return false;
  if (!ParseHex(line.substr(0, dash), &range->begin) ||
      !ParseHex(line.substr(dash + 1, space - dash - 1), &range->end) || range->end <= range->begin)
    return false;
  std::string_view rest = line.substr(space + 1);
  if (rest.size() < 4) return false;
  *perms = rest.substr(0, 4);
  // Offset, device and inode, then the path after the padding.
  for (int field = 0; field < 4; ++field) {
    const size_t n = rest.find(' ');
    if (n == std::string_view::npos) {
      if (field < 3) return false;
      rest = {};
      break;
    }
    rest = rest.substr(n + 1);
  }
  const size_t first = rest.find_first_not_of(' ');
  *path = first == std::string_view::npos ? std::string_view() : rest.substr(first);
  return true;
}

// "Private_Dirty:        52 kB": the number, or -1 when `line` is not the field `key`.
long FieldKb(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != ':') return -1;
  std::string_view v = line.substr(key.size() + 1);
  v.remove_prefix(std::min(v.find_first_not_of(' '), v.size()));
  long kb = -1;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), kb);
  return r.ec == std::errc() ? kb : -1;
}

}  // namespace

std::vector<MappedRange> CleanLibraryRanges(std::string_view smaps, std::string_view library) {
  std::vector<MappedRange> out;
  struct Candidate {
    MappedRange range;
    long dirty = -1, anonymous = -1;
  };
  bool open = false;  // a wanted mapping's fields are being read
  Candidate c;
  auto close = [&] {
    if (open && c.dirty == 0 && c.anonymous == 0) out.push_back(c.range);
    open = false;
  };
  while (!smaps.empty()) {
    const std::string_view line = NextLine(smaps);
    MappedRange range;
    std::string_view perms, path;
    if (ParseHead(line, &range, &perms, &path)) {
      close();
      const size_t slash = path.rfind('/');
      const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
      open = !library.empty() && path.substr(0, 1) == "/" && file.find(library) != std::string_view::npos &&
             perms[0] == 'r' && perms[1] == '-';
      c = Candidate{range};
      continue;
    }
    if (!open) continue;
    if (const long kb = FieldKb(line, "Private_Dirty"); kb >= 0) c.dirty = kb;
    if (const long kb = FieldKb(line, "Anonymous"); kb >= 0) c.anonymous = kb;
  }
  close();
  return out;
}

size_t TrimDriverCompilerPages() {
#if defined(__linux__) && defined(MADV_DONTNEED)
  std::ifstream in("/proc/self/smaps");
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  size_t given = 0;
  for (const MappedRange& r : CleanLibraryRanges(text.str(), "libLLVM")) {
    void* at = reinterpret_cast<void*>(r.begin);
    const size_t size = r.end - r.begin;
    if (madvise(at, size, MADV_DONTNEED) == 0) given += size;
    madvise(at, size, MADV_RANDOM);  // a later call maps the page it runs, not 64 KB around it
  }
  return given;
#else
  return 0;
#endif
}

}  // namespace iron

// Which mappings of /proc/self/maps may be dropped from the resident set: only the machine code
// of the library asked for.
#include "engine/render/driver_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace iron::test {
namespace {

// Only range, permissions and path vary; offset, device and inode are fixed filler. The newline
// lets calls be joined with + into a longer listing.
std::string Line(const char* range, const char* perms, const char* path) {
  return std::string(range) + " " + perms + " 00012000 08:01 4242                       " + path + "\n";
}

// Each row but the first and the malformed one changes one thing that must keep a mapping out.
// Dropping a writable or anonymous page could lose data that no file can give back.
TEST(DriverPagesTest, OnlyTheLibrarysMachineCodeIsChosen) {
  struct Case {
    const char* what;
    std::string maps;
    std::vector<MappedRange> expected;
  };
  const char* llvm = "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1";
  // Two rows are easily misread: the library's name must be in the file name, so a folder called
  // libLLVM does not count, and after a malformed line the next good one is still taken.
  const Case cases[] = {
      {"its machine code", Line("7f0000000000-7f0000100000", "r-xp", llvm), {{0x7f0000000000, 0x7f0000100000}}},
      {"read-only data (relocated tables among it) stays", Line("7f0000100000-7f0000200000", "r--p", llvm), {}},
      {"writable data stays", Line("7f0000300000-7f0000301000", "rw-p", llvm), {}},
      {"writable code stays", Line("7f0000300000-7f0000301000", "rwxp", llvm), {}},
      {"a shared mapping stays", Line("7f0000300000-7f0000301000", "r-xs", llvm), {}},
      {"other libraries stay", Line("7f0000400000-7f0000500000", "r-xp", "/usr/lib/libc.so.6"), {}},
      {"anonymous memory stays", "7f0000500000-7f0000600000 r-xp 00000000 00:00 0 \n", {}},
      {"a pseudo file stays", Line("7f0000500000-7f0000600000", "r-xp", "[vdso]"), {}},
      {"a name in the folder is not the file's", Line("7f0000600000-7f0000700000", "r-xp", "/opt/libLLVM/libfoo.so"), {}},
      {"a malformed range is skipped",
       "zzzz-7f0000900000 r-xp 0 0 0 /usr/lib/libLLVM.so\n" + Line("7f0000a00000-7f0000b00000", "r-xp", llvm),
       {{0x7f0000a00000, 0x7f0000b00000}}},
      {"an empty range is skipped", Line("7f0000b00000-7f0000b00000", "r-xp", llvm), {}},
      {"a cut-off line is skipped", "7f0000c00000-7f0000d00000 r-xp", {}},
      {"empty listing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryCodeRanges(c.maps, "libLLVM"), c.expected) << c.what;
}

// Libraries are mapped in several pieces, and two versions can be loaded at once. Both match the
// name, so the result has one range from each.
TEST(DriverPagesTest, EveryCodeMappingOfTheLibraryIsChosenInOrder) {
  const char* llvm = "/usr/lib/libLLVM-15.so.1";
  const std::string maps = Line("1000-2000", "r--p", llvm) + Line("2000-5000", "r-xp", llvm) +
                           Line("5000-6000", "r--p", llvm) + Line("6000-7000", "r-xp", "/usr/lib/libLLVM.so.18.1") +
                           Line("7000-8000", "rw-p", llvm);
  // Of five mappings only the two r-xp ones remain, in listing order, with the bounds read as
  // hexadecimal: "2000-5000" becomes 0x2000 to 0x5000.
  EXPECT_EQ(LibraryCodeRanges(maps, "libLLVM"), (std::vector<MappedRange>{{0x2000, 0x5000}, {0x6000, 0x7000}}));
  // An empty name would be found in any path, so it has to select nothing rather than everything.
  EXPECT_TRUE(LibraryCodeRanges(maps, "").empty());
}

TEST(DriverPagesTest, TheSharedPagesAreTheThirdFieldOfStatm) {
  struct Case {
    const char* statm;
    // nullopt means the text could not be read, which differs from a real count of 0, as in "1 2 0
    // 0 0 0 0".
    std::optional<size_t> pages;
  };
  const Case cases[] = {
      {"61234 35012 12840 688 0 30210 0\n", 12840},
      {"61234 35012 12840", 12840},
      {"1 2 0 0 0 0 0", 0},
      {"61234 35012", std::nullopt},
      {"61234 35012 -5 688", std::nullopt},
      {"61234 35012 12x40 688", std::nullopt},
      {"", std::nullopt},
  };
  // The third field may end the text, but it must be a whole non-negative number: "12x40" is
  // refused, not read as 12.
  for (const Case& c : cases) EXPECT_EQ(SharedResidentPages(c.statm), c.pages) << c.statm;
}

}  // namespace
}  // namespace iron::test

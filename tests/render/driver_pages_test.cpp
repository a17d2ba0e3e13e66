// Which mappings of /proc/self/smaps may be dropped from the resident set: only read-only,
// unchanged file mappings of the library asked for.
#include "engine/render/driver_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace iron::test {
namespace {

// One mapping of an smaps listing, with the fields that decide.
std::string Mapping(const char* range, const char* perms, const char* path, int dirtyKb, int anonKb) {
  return std::string(range) + " " + perms + " 00000000 08:01 4242                       " + path + "\n" +
         "Size:               1024 kB\n"
         "Rss:                 512 kB\n"
         "Private_Clean:       512 kB\n"
         "Private_Dirty:  " + std::to_string(dirtyKb) + " kB\n" +
         "Anonymous:      " + std::to_string(anonKb) + " kB\n" +
         "VmFlags: rd ex mr mw me\n";
}

TEST(DriverPagesTest, OnlyCleanReadOnlyMappingsOfTheLibraryAreChosen) {
  struct Case {
    const char* what;
    std::string smaps;
    std::vector<MappedRange> expected;
  };
  const char* llvm = "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1";
  const Case cases[] = {
      {"its machine code", Mapping("7f0000000000-7f0000100000", "r-xp", llvm, 0, 0),
       {{0x7f0000000000, 0x7f0000100000}}},
      {"its read-only data", Mapping("7f0000100000-7f0000200000", "r--p", llvm, 0, 0),
       {{0x7f0000100000, 0x7f0000200000}}},
      {"relocated tables (dirty) stay", Mapping("7f0000200000-7f0000300000", "r--p", llvm, 8292, 8292), {}},
      {"a copied page (anonymous) stays", Mapping("7f0000200000-7f0000300000", "r-xp", llvm, 0, 4), {}},
      {"writable data stays", Mapping("7f0000300000-7f0000301000", "rw-p", llvm, 0, 0), {}},
      {"other libraries stay", Mapping("7f0000400000-7f0000500000", "r-xp", "/usr/lib/libc.so.6", 0, 0), {}},
      {"anonymous memory stays", Mapping("7f0000500000-7f0000600000", "r-xp", "", 0, 0), {}},
      {"a name in the folder is not the file's",
       Mapping("7f0000600000-7f0000700000", "r-xp", "/opt/libLLVM/lib/libfoo.so", 0, 0), {}},
      {"fields missing: left alone", "7f0000700000-7f0000800000 r-xp 00000000 08:01 1 /usr/lib/libLLVM.so.18\n", {}},
      {"a malformed head is skipped",
       "zzzz-7f0000900000 r-xp 0 0 0 /usr/lib/libLLVM.so\n" + Mapping("7f0000a00000-7f0000b00000", "r-xp", llvm, 0, 0),
       {{0x7f0000a00000, 0x7f0000b00000}}},
      {"empty listing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanLibraryRanges(c.smaps, "libLLVM"), c.expected) << c.what;
}

TEST(DriverPagesTest, EachMappingIsJudgedOnItsOwnFields) {
  // A dirty mapping between two clean ones: its fields must not leak into its neighbours'.
  const char* llvm = "/usr/lib/libLLVM-15.so.1";
  const std::string smaps = Mapping("1000-2000", "r-xp", llvm, 0, 0) + Mapping("2000-3000", "r--p", llvm, 12, 12) +
                            Mapping("3000-4000", "r--p", llvm, 0, 0);
  EXPECT_EQ(CleanLibraryRanges(smaps, "libLLVM"), (std::vector<MappedRange>{{0x1000, 0x2000}, {0x3000, 0x4000}}));
  EXPECT_TRUE(CleanLibraryRanges(smaps, "").empty());
}

}  // namespace
}  // namespace iron::test

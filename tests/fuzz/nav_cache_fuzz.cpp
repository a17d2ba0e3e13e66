// Feeds arbitrary bytes to the navigation-mesh cache reader as the cache file of a scene, and what
// it accepts to Detour and a few queries: a damaged cache file is refused and baked over, never a
// crash, a hang or gigabytes. The input's key and tile checksums are set right first, so the
// reader's checks of each tile's header, counts and indices stand alone: they are all that
// protects Detour from a file damaged past its checksum, or written by a faulty build.
// Seed: tests/fuzz/navmesh/floor.navmesh, nine tiles of a floor with a block.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/nav/nav_internal.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_system.h"

namespace {

namespace fs = std::filesystem;
using namespace iron;

// The file's header: magic, version, key (at 8), origin, tile size, limits, tile count (48 bytes);
// then per tile its size (u32), checksum (u64) and bytes.
constexpr size_t kKeyAt = 8, kFirstTile = 48;

void Seal(std::string& bytes, uint64_t key) {
  if (bytes.size() >= kKeyAt + 8) std::memcpy(bytes.data() + kKeyAt, &key, 8);
  for (size_t at = kFirstTile; at + 12 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at, 4);
    if (size > bytes.size() - at - 12) break;
    const uint64_t sum =
        detail::NavTileChecksum(reinterpret_cast<const unsigned char*>(bytes.data()) + at + 12, size);
    std::memcpy(bytes.data() + at + 4, &sum, 8);
    at += 12 + size;
  }
}

struct Harness {
  fs::path dir;
  World world;
  NavSystem nav{world};
  const std::vector<glm::vec3> verts;  // no geometry: a refused file bakes nothing, at once
  const std::vector<int> tris;
  const NavBakeSettings settings;
  const uint64_t key = detail::NavMeshKey(verts, tris, settings);
  const fs::path file;

  Harness() : dir(MakeDir()), file(detail::NavCacheFile(dir, key)) { NavMesh::SetCacheDirectory(dir); }
  static fs::path MakeDir() {
    std::string pattern = (fs::temp_directory_path() / "ironshift-navfuzz-XXXXXX").native();
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* h = new Harness;  // kept to the end: the world outlives every run
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Seal(bytes, h->key);
  {
    std::ofstream out(h->file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  h->nav.Clear();
  const NavSystem::BuildReport r = h->nav.Build(h->verts, h->tris, h->settings);
  if (r.source == NavSystem::BuildReport::Source::Cache) {
    // What Detour took in must stand a query across it.
    NavMeshPath path;
    NavMesh::CalculatePath({-10, 0, -10}, {10, 0, 10}, path);
    NavMeshHit hit;
    NavMesh::SamplePosition({0, 0, 0}, 5, &hit);
  }
  return 0;
}

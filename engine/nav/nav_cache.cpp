// engine/nav/nav_cache.cpp — baked meshes on disk, keyed by a hash of what made them.
//
// File layout (little-endian, this machine's floats):
//   "IRNM", format version, key (u64), origin (3 f32), tile width and height (f32),
//   max tiles, max polygons (i32), tile count (u32), then per tile its size (u32) and bytes.
// Detour checks each tile's own header when it loads it, so a damaged tile is refused there.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "engine/core/binary_io.h"
#include "engine/core/log.h"
#include "engine/nav/nav_internal.h"

namespace iron::detail {

namespace {
constexpr char kMagic[4] = {'I', 'R', 'N', 'M'};
// Bump when the bake changes what it makes from the same input.
constexpr uint32_t kFormatVersion = 2;
constexpr uint32_t kMaxTileBytes = 64u << 20;

// FNV-1a, 64 bits: fast, and a changed scene changes the key.
class Hasher {
 public:
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
  }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof(v));
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace

uint64_t NavMeshKey(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                    const NavBakeSettings& s) {
  Hasher h;
  h.Value(kFormatVersion);
  for (float f : {s.agentRadius, s.agentHeight, s.agentMaxClimb, s.agentMaxSlope, s.cellSize,
                  s.cellHeight, s.minRegionArea})
    h.Value(f);
  h.Value(s.tileSize);
  h.Value(s.layers.bits);
  h.Value(verts.size());
  if (!verts.empty()) h.Bytes(verts.data(), verts.size() * sizeof(glm::vec3));
  h.Value(tris.size());
  if (!tris.empty()) h.Bytes(tris.data(), tris.size() * sizeof(int));
  return h.value();
}

std::filesystem::path NavCacheFile(const std::filesystem::path& dir, uint64_t key) {
  std::ostringstream name;
  name << std::hex << std::setw(16) << std::setfill('0') << key << ".navmesh";
  return dir / name.str();
}

bool LoadNavMeshData(const std::filesystem::path& file, uint64_t key, NavMeshData& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char magic[4];
  uint32_t version = 0, count = 0;
  uint64_t stored = 0;
  NavMeshData d;
  if (!in.read(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !GetBytes(in, version) ||
      version != kFormatVersion || !GetBytes(in, stored) || stored != key)
    return false;
  for (float& f : d.origin)
    if (!GetBytes(in, f)) return false;
  if (!GetBytes(in, d.tileWidth) || !GetBytes(in, d.tileHeight) || !GetBytes(in, d.maxTiles) ||
      !GetBytes(in, d.maxPolys) || !GetBytes(in, count) || count > static_cast<uint32_t>(d.maxTiles))
    return false;
  d.tiles.resize(count);
  for (auto& tile : d.tiles) {
    uint32_t size = 0;
    if (!GetBytes(in, size) || size == 0 || size > kMaxTileBytes) return false;
    tile.resize(size);
    if (!in.read(reinterpret_cast<char*>(tile.data()), size)) return false;
  }
  out = std::move(d);
  return true;
}

bool SaveNavMeshData(const std::filesystem::path& file, uint64_t key, const NavMeshData& d,
                     std::string* warning) {
  auto warn = [warning](const std::string& text) {
    if (warning)
      *warning = text;
    else
      Log::Warning(text);
  };
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // A name of this process's and this write's own, so that two games (or two bakes of one game)
  // saving the same scene never share a file.
  static std::atomic<unsigned> writes{0};
  std::filesystem::path temp = file;
  temp += ".tmp" + std::to_string(getpid()) + "-" + std::to_string(writes++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(kMagic, 4);
      PutBytes(out, kFormatVersion);
      PutBytes(out, key);
      for (float f : d.origin) PutBytes(out, f);
      PutBytes(out, d.tileWidth);
      PutBytes(out, d.tileHeight);
      PutBytes(out, d.maxTiles);
      PutBytes(out, d.maxPolys);
      PutBytes(out, static_cast<uint32_t>(d.tiles.size()));
      for (const auto& tile : d.tiles) {
        PutBytes(out, static_cast<uint32_t>(tile.size()));
        out.write(reinterpret_cast<const char*>(tile.data()),
                  static_cast<std::streamsize>(tile.size()));
      }
    }
    if (!out || !out.flush()) {
      warn("navigation mesh not cached: cannot write '" + temp.string() + "'");
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    warn("navigation mesh not cached: cannot rename to '" + file.string() + "': " + ec.message());
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace iron::detail

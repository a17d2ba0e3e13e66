// engine/nav/nav_cache.cpp — baked meshes on disk, keyed by a hash of what made them.
//
// File layout (little-endian, this machine's floats):
//   "IRNM", format version, key (u64), origin (3 f32), tile width and height (f32),
//   max tiles, max polygons (i32), tile count (u32), then per tile its size (u32), a checksum of
//   its bytes (u64) and the bytes.
// Detour trusts a tile's counts and indices as they stand: a count one off makes it read and free
// past the tile. So a tile reaches it only when its checksum holds and its header, counts and
// every index in it fit its size (TileFits); anything else is a file to bake again.
#include <DetourNavMesh.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string_view>

#include "engine/core/binary_io.h"
#include "engine/core/log.h"
#include "engine/core/own_files.h"
#include "engine/nav/nav_internal.h"

namespace iron::detail {

namespace {
constexpr char kMagic[4] = {'I', 'R', 'N', 'M'};
// Bump when the bake changes what it makes from the same input.
constexpr uint32_t kFormatVersion = 3;
constexpr uint32_t kMaxTileBytes = 64u << 20;
constexpr size_t kMaxFileBytes = size_t(512) << 20;
// Detour's 32-bit polygon references hold the tile and polygon bits in 22 (10 are the salt).
constexpr int kRefBits = 22;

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

namespace {

int Bits(int n) {  // bits of a Detour id for up to n (Detour rounds to the next power of two)
  int bits = 0;
  while ((1ll << bits) < n) ++bits;
  return bits;
}

uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// The byte count Detour reads for this header: the header and each array, 4-aligned.
uint64_t TileBytes(const dtMeshHeader& h) {
  return Align4(sizeof(dtMeshHeader)) + Align4(sizeof(float) * 3 * uint64_t(h.vertCount)) +
         Align4(sizeof(dtPoly) * uint64_t(h.polyCount)) + Align4(sizeof(dtLink) * uint64_t(h.maxLinkCount)) +
         Align4(sizeof(dtPolyDetail) * uint64_t(h.detailMeshCount)) +
         Align4(sizeof(float) * 3 * uint64_t(h.detailVertCount)) + Align4(4 * uint64_t(h.detailTriCount)) +
         Align4(sizeof(dtBVNode) * uint64_t(h.bvNodeCount)) +
         Align4(sizeof(dtOffMeshConnection) * uint64_t(h.offMeshConCount));
}

template <class T>
const T* At(const unsigned char* base, uint64_t& offset, int count, size_t elementBytes = sizeof(T)) {
  const T* p = reinterpret_cast<const T*>(base + offset);
  offset += Align4(elementBytes * uint64_t(count));
  return p;
}

// Everything Detour indexes with, inside the bounds it indexes: what the bake writes always is.
// The bake makes no off-mesh links, so a tile claiming some is damaged.
bool TileFits(const std::vector<unsigned char>& tile, int maxPolys) {
  if (tile.size() < sizeof(dtMeshHeader)) return false;
  dtMeshHeader h;
  std::memcpy(&h, tile.data(), sizeof h);
  if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION || h.layer < 0) return false;
  for (int n : {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount, h.detailTriCount,
                h.bvNodeCount})
    if (n < 0 || n > int(kMaxTileBytes)) return false;
  if (h.polyCount < 1 || h.polyCount > maxPolys || h.vertCount < 3 || h.maxLinkCount < 1 ||
      h.offMeshConCount != 0 || h.offMeshBase != h.polyCount || h.detailMeshCount != h.polyCount)
    return false;
  for (float f : {h.walkableHeight, h.walkableRadius, h.walkableClimb, h.bvQuantFactor, h.bmin[0], h.bmin[1],
                  h.bmin[2], h.bmax[0], h.bmax[1], h.bmax[2]})
    if (!std::isfinite(f)) return false;
  if (TileBytes(h) != tile.size()) return false;

  // The arrays, in Detour's order (the data is 4-aligned in the vector, as Detour reads it).
  const unsigned char* base = tile.data();
  uint64_t at = Align4(sizeof(dtMeshHeader));
  const float* verts = At<float>(base, at, h.vertCount, sizeof(float) * 3);
  const dtPoly* polys = At<dtPoly>(base, at, h.polyCount);
  At<dtLink>(base, at, h.maxLinkCount);
  const dtPolyDetail* details = At<dtPolyDetail>(base, at, h.detailMeshCount);
  At<float>(base, at, h.detailVertCount, sizeof(float) * 3);
  const unsigned char* tris = At<unsigned char>(base, at, h.detailTriCount, 4);
  const dtBVNode* nodes = At<dtBVNode>(base, at, h.bvNodeCount);

  for (int i = 0; i < h.vertCount * 3; ++i)
    if (!std::isfinite(verts[i])) return false;
  for (int i = 0; i < h.polyCount; ++i) {
    dtPoly poly;
    std::memcpy(&poly, &polys[i], sizeof poly);
    if (poly.getType() != DT_POLYTYPE_GROUND || poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON)
      return false;
    for (int j = 0; j < poly.vertCount; ++j) {
      if (poly.verts[j] >= h.vertCount) return false;
      const unsigned short nei = poly.neis[j];
      if ((nei & DT_EXT_LINK) ? (nei & 0xff) > 7 && (nei & 0xff) != 0xff : nei > h.polyCount) return false;
    }
    dtPolyDetail pd;
    std::memcpy(&pd, &details[i], sizeof pd);
    if (uint64_t(pd.vertBase) + pd.vertCount > uint64_t(h.detailVertCount) ||
        uint64_t(pd.triBase) + pd.triCount > uint64_t(h.detailTriCount))
      return false;
    for (unsigned t = 0; t < pd.triCount; ++t)
      for (int k = 0; k < 3; ++k)
        if (tris[(pd.triBase + t) * 4 + k] >= poly.vertCount + pd.vertCount) return false;
  }
  for (int n = 0; n < h.bvNodeCount; ++n) {
    int i = 0;
    std::memcpy(&i, reinterpret_cast<const unsigned char*>(&nodes[n]) + offsetof(dtBVNode, i), sizeof i);
    // A leaf names its polygon; an inner node how many nodes to skip, which must land in the tree.
    if (i >= 0 ? i >= h.polyCount : int64_t(n) - i > h.bvNodeCount || i == INT32_MIN) return false;
  }
  return true;
}

}  // namespace

uint64_t NavTileChecksum(const unsigned char* bytes, size_t size) {
  Hasher h;
  h.Bytes(bytes, size);
  return h.value();
}

bool DecodeNavMeshData(std::string_view in, uint64_t key, NavMeshData& out) {
  uint32_t version = 0, count = 0;
  uint64_t stored = 0;
  NavMeshData d;
  if (in.substr(0, 4) != std::string_view(kMagic, 4)) return false;
  in.remove_prefix(4);
  if (!TakeBytes(in, version) || version != kFormatVersion || !TakeBytes(in, stored) || stored != key)
    return false;
  for (float& f : d.origin)
    if (!TakeBytes(in, f) || !std::isfinite(f)) return false;
  if (!TakeBytes(in, d.tileWidth) || !TakeBytes(in, d.tileHeight) || !TakeBytes(in, d.maxTiles) ||
      !TakeBytes(in, d.maxPolys) || !TakeBytes(in, count))
    return false;
  if (!std::isfinite(d.tileWidth) || !std::isfinite(d.tileHeight) || d.tileWidth <= 0 || d.tileHeight <= 0 ||
      d.maxTiles < 1 || d.maxPolys < 1 || Bits(d.maxTiles) + Bits(d.maxPolys) > kRefBits ||
      count > static_cast<uint32_t>(d.maxTiles))
    return false;
  d.tiles.resize(count);
  for (auto& tile : d.tiles) {
    uint32_t size = 0;
    uint64_t sum = 0;
    if (!TakeBytes(in, size) || !TakeBytes(in, sum) || size == 0 || size > kMaxTileBytes || in.size() < size)
      return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    if (NavTileChecksum(bytes, size) != sum) return false;
    tile.assign(bytes, bytes + size);
    in.remove_prefix(size);
    if (!TileFits(tile, d.maxPolys)) return false;
  }
  if (!in.empty()) return false;  // longer than it says
  out = std::move(d);
  return true;
}

bool LoadNavMeshData(const std::filesystem::path& file, uint64_t key, NavMeshData& out) {
  // Never a link, a pipe or a folder: a cache entry is only ever a plain file that we wrote.
  std::string bytes;
  if (own_files::ReadPlainFile(file, kMaxFileBytes, bytes) != own_files::ReadStatus::Ok) return false;
  return DecodeNavMeshData(bytes, key, out);
}

bool SaveNavMeshData(const std::filesystem::path& file, uint64_t key, const NavMeshData& d,
                     std::string* warning) {
  std::string bytes;
  auto put = [&bytes](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof(v)); };
  bytes.append(kMagic, 4);
  put(kFormatVersion);
  put(key);
  for (float f : d.origin) put(f);
  put(d.tileWidth);
  put(d.tileHeight);
  put(d.maxTiles);
  put(d.maxPolys);
  put(static_cast<uint32_t>(d.tiles.size()));
  for (const auto& tile : d.tiles) {
    put(static_cast<uint32_t>(tile.size()));
    put(NavTileChecksum(tile.data(), tile.size()));
    bytes.append(reinterpret_cast<const char*>(tile.data()), tile.size());
  }
  std::string why;
  if (own_files::WritePrivateFile(file, bytes, &why)) return true;
  const std::string text = "navigation mesh not cached: " + why;
  if (warning)
    *warning = text;
  else
    Log::Warning(text);
  return false;
}

}  // namespace iron::detail

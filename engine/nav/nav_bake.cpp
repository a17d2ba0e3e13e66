// engine/nav/nav_bake.cpp — Recast: static triangles in, Detour tile data out, tiles baked in
// parallel. One tile is the classic Recast pipeline (rasterise, filter, compact, erode, regions,
// contours, polygons, detail, Detour data); tiles share nothing but the read-only input. Tiles of
// bare flat ground are baked once and copied (see "flat tiles" below).
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/nav/nav_internal.h"

namespace iron::detail {

namespace {
// Recast tuning that is not a setting, as in Recast's own samples.
constexpr float kMaxEdgeLength = 12.0f;            // [m] longest polygon edge along a wall
constexpr float kMaxSimplificationError = 1.3f;    // [cells] contour deviation
constexpr float kMergeRegionArea = 20.0f * 20.0f;  // [cells²] smaller regions merge into neighbours
constexpr int kVertsPerPoly = 6;
constexpr float kDetailSampleDist = 6.0f;      // [cells]
constexpr float kDetailSampleMaxError = 1.0f;  // [cell heights]
constexpr int kBorderCells = 3;                // beyond the agent radius, so tiles meet cleanly
constexpr unsigned short kWalkFlag = 1;        // every polygon is walkable ground
constexpr int kMaxTileBits = 14;               // 32-bit references: tile + polygon bits <= 22

// Collects Recast's errors; each worker thread has its own (the engine log is for the main
// thread: the bake logs nothing, its caller does).
class BakeContext final : public rcContext {
 public:
  BakeContext() : rcContext(true) { enableTimer(false); }
  std::string firstError;

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int) override {
    if (category == RC_LOG_ERROR && firstError.empty()) firstError = msg;
  }
};

struct Freer {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Freer>;

struct Grid {
  float bmin[3], bmax[3];
  int tilesX = 0, tilesZ = 0;
  float tileWorld = 0;  // [m] edge of a tile
};

// The read-only input every tile job shares.
struct Job {
  const float* verts;
  int nverts;
  const int* tris;
  const NavBakeSettings* s;
  rcConfig base;  // everything but the tile's bounds
  Grid grid;
  std::vector<std::vector<int>> tileTris;  // per tile: indices of the triangles that reach it
};

rcConfig BaseConfig(const NavBakeSettings& s) {
  rcConfig c;
  std::memset(&c, 0, sizeof(c));
  c.cs = s.cellSize;
  c.ch = s.cellHeight;
  c.walkableSlopeAngle = s.agentMaxSlope;
  c.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
  c.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
  c.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
  c.maxEdgeLen = static_cast<int>(kMaxEdgeLength / s.cellSize);
  c.maxSimplificationError = kMaxSimplificationError;
  c.minRegionArea = static_cast<int>(s.minRegionArea / (s.cellSize * s.cellSize));
  c.mergeRegionArea = static_cast<int>(kMergeRegionArea);
  c.maxVertsPerPoly = kVertsPerPoly;
  c.tileSize = s.tileSize;
  c.borderSize = c.walkableRadius + kBorderCells;
  c.width = c.tileSize + c.borderSize * 2;
  c.height = c.tileSize + c.borderSize * 2;
  c.detailSampleDist = kDetailSampleDist * s.cellSize;
  c.detailSampleMaxError = kDetailSampleMaxError * s.cellHeight;
  return c;
}

// Hands every triangle to the tiles its footprint (grown by the tile border) reaches.
void BinTriangles(Job& job, int ntris) {
  const Grid& g = job.grid;
  const float border = job.base.borderSize * job.base.cs;
  job.tileTris.assign(static_cast<size_t>(g.tilesX) * g.tilesZ, {});
  for (int t = 0; t < ntris; ++t) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int k = 0; k < 3; ++k) {
      const float* v = &job.verts[job.tris[t * 3 + k] * 3];
      lo[0] = std::min(lo[0], v[0]);
      hi[0] = std::max(hi[0], v[0]);
      lo[1] = std::min(lo[1], v[2]);
      hi[1] = std::max(hi[1], v[2]);
    }
    const int x0 =
        std::max(0, static_cast<int>(std::floor((lo[0] - border - g.bmin[0]) / g.tileWorld)));
    const int x1 = std::min(
        g.tilesX - 1, static_cast<int>(std::floor((hi[0] + border - g.bmin[0]) / g.tileWorld)));
    const int z0 =
        std::max(0, static_cast<int>(std::floor((lo[1] - border - g.bmin[2]) / g.tileWorld)));
    const int z1 = std::min(
        g.tilesZ - 1, static_cast<int>(std::floor((hi[1] + border - g.bmin[2]) / g.tileWorld)));
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x)
        job.tileTris[static_cast<size_t>(z) * g.tilesX + x].push_back(t);
  }
}

// One tile through the Recast pipeline; empty output when the tile holds nothing walkable.
// The tile's Recast settings: the whole grid's, its box this tile's plus the border.
rcConfig TileConfig(const Job& job, int tx, int tz) {
  rcConfig cfg = job.base;
  const float border = cfg.borderSize * cfg.cs;
  rcVcopy(cfg.bmin, job.grid.bmin);
  rcVcopy(cfg.bmax, job.grid.bmax);
  cfg.bmin[0] = job.grid.bmin[0] + tx * job.grid.tileWorld - border;
  cfg.bmin[2] = job.grid.bmin[2] + tz * job.grid.tileWorld - border;
  cfg.bmax[0] = job.grid.bmin[0] + (tx + 1) * job.grid.tileWorld + border;
  cfg.bmax[2] = job.grid.bmin[2] + (tz + 1) * job.grid.tileWorld + border;
  return cfg;
}

// Stage 1: the tile's triangles as voxels, filtered to where an agent stands, compacted, kept the
// agent's radius off walls and split into regions. Null on failure.
Owned<rcCompactHeightfield> Voxelize(const Job& job, const std::vector<int>& mine,
                                     const rcConfig& cfg, BakeContext& ctx) {
  // The tile's triangles as an index list into the shared vertices.
  std::vector<int> tris(mine.size() * 3);
  for (size_t i = 0; i < mine.size(); ++i)
    for (int k = 0; k < 3; ++k) tris[i * 3 + k] = job.tris[mine[i] * 3 + k];
  const int nt = static_cast<int>(mine.size());
  std::vector<unsigned char> areas(nt, 0);

  Owned<rcHeightfield> solid(rcAllocHeightfield());
  if (!solid ||
      !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return nullptr;
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, job.verts, job.nverts, tris.data(), nt,
                          areas.data());
  if (!rcRasterizeTriangles(&ctx, job.verts, job.nverts, tris.data(), areas.data(), nt, *solid,
                            cfg.walkableClimb))
    return nullptr;
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  Owned<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
    return nullptr;
  solid.reset();
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
    return nullptr;
  return chf;
}

// Stage 2: outlines, polygons and their detail heights, lowered onto the ground. False on failure;
// true with no polygons for a tile with nothing walkable.
bool BuildPolygons(rcCompactHeightfield& chf, const rcConfig& cfg, float lift,
                   BakeContext& ctx, Owned<rcPolyMesh>& poly, Owned<rcPolyMeshDetail>& detail) {
  Owned<rcContourSet> contours(rcAllocContourSet());
  if (!contours ||
      !rcBuildContours(&ctx, chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours))
    return false;
  if (contours->nconts == 0) return true;
  poly.reset(rcAllocPolyMesh());
  if (!poly || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *poly)) return false;
  detail.reset(rcAllocPolyMeshDetail());
  if (!detail || !rcBuildPolyMeshDetail(&ctx, *poly, chf, cfg.detailSampleDist,
                                        cfg.detailSampleMaxError, *detail))
    return false;
  if (poly->npolys == 0) return true;
  // Heights: Recast makes a flat floor's span one voxel tall, so the mesh lies at the top of the
  // floor's voxel, which the grid (BakeNavMesh) puts half a cell above the floor; the detail
  // vertices get one more cell on top. Lower both, so agents walk on the ground.
  for (int i = 0; i < detail->nverts; ++i) detail->verts[i * 3 + 1] -= cfg.ch + lift;
  if (poly->nverts >= 0xffff) {
    ctx.firstError = "a tile has too many vertices; use a smaller tileSize";
    return false;
  }
  for (int i = 0; i < poly->npolys; ++i) {
    poly->areas[i] = 0;
    poly->flags[i] = kWalkFlag;
  }
  return true;
}

// Stage 3: the polygons as one Detour tile's bytes. `detailVerts`, `bmin` and `bmax` stand for
// the meshes' own (a copied tile has them moved).
bool PackTile(const Job& job, int tx, int tz, const rcConfig& cfg, float lift,
              const rcPolyMesh& poly, const rcPolyMeshDetail& detail, const float* detailVerts,
              const float* bmin, const float* bmax, BakeContext& ctx,
              std::vector<unsigned char>& out) {
  dtNavMeshCreateParams p;
  std::memset(&p, 0, sizeof(p));
  p.verts = poly.verts;
  p.vertCount = poly.nverts;
  p.polys = poly.polys;
  p.polyAreas = poly.areas;
  p.polyFlags = poly.flags;
  p.polyCount = poly.npolys;
  p.nvp = poly.nvp;
  p.detailMeshes = detail.meshes;
  p.detailVerts = detailVerts;
  p.detailVertsCount = detail.nverts;
  p.detailTris = detail.tris;
  p.detailTriCount = detail.ntris;
  p.walkableHeight = job.s->agentHeight;
  p.walkableRadius = job.s->agentRadius;
  p.walkableClimb = job.s->agentMaxClimb;
  p.tileX = tx;
  p.tileY = tz;
  p.tileLayer = 0;
  rcVcopy(p.bmin, bmin);
  rcVcopy(p.bmax, bmax);
  p.bmin[1] -= lift;  // the polygon vertices' height origin
  p.bmax[1] -= lift;
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) {
    ctx.firstError = "Detour refused a tile's polygons";
    return false;
  }
  out.assign(data, data + size);
  dtFree(data);
  return true;
}

// A tile's polygons, kept for the tiles that copy it.
struct TileMeshes {
  Owned<rcPolyMesh> poly;
  Owned<rcPolyMeshDetail> detail;
};

bool BakeTile(const Job& job, int tx, int tz, BakeContext& ctx, std::vector<unsigned char>& out,
              TileMeshes* keep) {
  out.clear();
  const std::vector<int>& mine = job.tileTris[static_cast<size_t>(tz) * job.grid.tilesX + tx];
  if (mine.empty()) return true;
  const rcConfig cfg = TileConfig(job, tx, tz);
  const float lift = 0.5f * cfg.ch;
  Owned<rcCompactHeightfield> chf = Voxelize(job, mine, cfg, ctx);
  if (!chf) return false;
  Owned<rcPolyMesh> poly;
  Owned<rcPolyMeshDetail> detail;
  if (!BuildPolygons(*chf, cfg, lift, ctx, poly, detail)) return false;
  if (!poly || !detail || poly->npolys == 0) return true;  // nothing walkable here
  if (!PackTile(job, tx, tz, cfg, lift, *poly, *detail, detail->verts, poly->bmin, poly->bmax, ctx,
                out))
    return false;
  if (keep) *keep = TileMeshes{std::move(poly), std::move(detail)};
  return true;
}

// ---- flat tiles ----------------------------------------------------------------------------
// A tile whose every triangle is flat and reaches past the whole tile and its border (bare
// ground, a square, a wide roof) has the same voxel column everywhere, so Recast makes the same
// polygons for every tile of the same stack of flat faces, only moved along the ground. The first
// such tile is baked; the others copy its polygons to where they lie. Most of the ground around a
// city is so.

struct FlatFace {
  float y;  // [m]
  bool up;  // facing up (walkable), else down
  auto operator<=>(const FlatFace&) const = default;
};

// Where the rectangle's corners lie against the triangle's edges in XZ: for each edge, how many
// corners are on the triangle's side of it (edges included).
struct Against {
  int inside[3] = {0, 0, 0};
  bool covers() const { return inside[0] == 4 && inside[1] == 4 && inside[2] == 4; }
  bool apart() const { return inside[0] == 0 || inside[1] == 0 || inside[2] == 0; }
};

Against Corners(const float* a, const float* b, const float* c, const double* x, const double* z) {
  const float* v[3] = {a, b, c};
  // The triangle's winding in XZ, so that "inside" is the same side for all three edges.
  const double turn = (double(b[0]) - a[0]) * (double(c[2]) - a[2]) -
                      (double(b[2]) - a[2]) * (double(c[0]) - a[0]);
  Against r;
  for (int e = 0; e < 3; ++e) {
    const float* p = v[e];
    const float* q = v[(e + 1) % 3];
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k) {
        const double side = (double(q[0]) - p[0]) * (z[k] - p[2]) - (double(q[2]) - p[2]) * (x[i] - p[0]);
        r.inside[e] += turn > 0 ? side >= 0 : side <= 0;
      }
  }
  return r;
}

// The tile's stack of flat faces, sorted; false when some triangle reaching into the tile (its
// border and one more cell all round) is not flat or does not cover all of it. Triangles that
// stay apart from it (their box reached it, they do not) rasterize nothing there.
bool FlatCover(const Job& job, const std::vector<int>& mine, const rcConfig& cfg,
               std::vector<FlatFace>& faces) {
  faces.clear();
  const double x[2] = {cfg.bmin[0] - cfg.cs, cfg.bmax[0] + cfg.cs};
  const double z[2] = {cfg.bmin[2] - cfg.cs, cfg.bmax[2] + cfg.cs};
  for (int t : mine) {
    const float* a = &job.verts[job.tris[t * 3] * 3];
    const float* b = &job.verts[job.tris[t * 3 + 1] * 3];
    const float* c = &job.verts[job.tris[t * 3 + 2] * 3];
    const Against where = Corners(a, b, c, x, z);
    if (where.apart()) continue;
    if (a[1] != b[1] || a[1] != c[1] || !where.covers()) return false;
    // Recast's own normal (rcMarkWalkableTriangles): (b - a) x (c - a).
    const float ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
    faces.push_back({a[1], ny > 0});
  }
  std::sort(faces.begin(), faces.end());
  return !faces.empty();
}

// For every tile, the flat tile it copies, or -1 when it is baked itself.
std::vector<int> CopiedFrom(const Job& job) {
  const int count = job.grid.tilesX * job.grid.tilesZ;
  std::vector<int> from(count, -1);
  std::map<std::vector<FlatFace>, int> first;
  std::vector<FlatFace> faces;
  for (int t = 0; t < count; ++t) {
    const int tx = t % job.grid.tilesX, tz = t / job.grid.tilesX;
    if (!FlatCover(job, job.tileTris[t], TileConfig(job, tx, tz), faces)) continue;
    const auto [it, fresh] = first.emplace(faces, t);
    if (!fresh) from[t] = it->second;
  }
  return from;
}

// The kept polygons of a flat tile moved onto tile (tx, tz): where Recast puts a tile's polygons
// (its box less the border, rcBuildContours), heights as they were.
bool CopyTile(const Job& job, int tx, int tz, const TileMeshes& from, BakeContext& ctx,
              std::vector<unsigned char>& out) {
  out.clear();
  if (!from.poly || !from.detail) return true;  // nothing walkable there, nor here
  const rcConfig cfg = TileConfig(job, tx, tz);
  const float pad = cfg.borderSize * cfg.cs;
  const rcPolyMesh& poly = *from.poly;
  const float bmin[3] = {cfg.bmin[0] + pad, poly.bmin[1], cfg.bmin[2] + pad};
  const float bmax[3] = {cfg.bmax[0] - pad, poly.bmax[1], cfg.bmax[2] - pad};
  const float dx = bmin[0] - poly.bmin[0], dz = bmin[2] - poly.bmin[2];
  std::vector<float> verts(from.detail->verts, from.detail->verts + from.detail->nverts * 3);
  for (size_t i = 0; i < verts.size(); i += 3) {
    verts[i] += dx;
    verts[i + 2] += dz;
  }
  return PackTile(job, tx, tz, cfg, 0.5f * cfg.ch, poly, *from.detail, verts.data(), bmin, bmax,
                  ctx, out);
}

bool CheckSettings(const NavBakeSettings& s, std::string& error) {
  const bool ok = s.cellSize > 0 && s.cellHeight > 0 && s.agentHeight > 0 && s.agentRadius >= 0 &&
                  s.agentMaxClimb >= 0 && s.agentMaxSlope >= 0 && s.agentMaxSlope < 90 &&
                  s.tileSize >= 8 && s.tileSize <= 1024;
  if (!ok)
    error =
        "navigation bake refused: settings need cellSize, cellHeight and agentHeight above 0, "
        "agentRadius "
        "and agentMaxClimb of 0 or more, agentMaxSlope in [0, 90) and tileSize in [8, 1024]";
  return ok;
}

// This thread at a lower priority than the game's (Linux schedules threads one by one): where
// cores are short, the drawing thread and the rasterizer's go first.
void GiveWay() {
#if defined(__linux__)
  constexpr int kNiceness = 5;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness);
#endif
}

// Threads that take the next tile of a list until none is left (the calling thread is one of
// them); errors[w] keeps worker w's first error.
struct Workers {
  int count;
  bool yielding;
  const std::atomic<bool>* cancel;

  template <class F>
  void Run(const std::vector<int>& list, std::vector<std::string>& errors, F&& tile) const {
    std::atomic<size_t> next{0};
    auto work = [&](int w) {
      if (yielding) GiveWay();
      BakeContext ctx;
      for (size_t i = next++; i < list.size(); i = next++) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        if (!tile(list[i], ctx) && errors[w].empty())
          errors[w] = ctx.firstError.empty() ? "a Recast step failed" : ctx.firstError;
      }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < count; ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
  }
};

int TileBits(int tiles) {
  int bits = 0;
  while ((1 << bits) < tiles) ++bits;
  return bits;
}
}  // namespace

bool BakeNavMesh(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                 const NavBakeSettings& s, NavMeshData& out, std::string* errorOut,
                 const std::atomic<bool>* cancel, bool yielding) {
  out = NavMeshData{};
  std::string local;
  std::string& error = errorOut ? *errorOut : local;
  error.clear();
  if (tris.size() < 3 || verts.empty() || !CheckSettings(s, error)) return false;
  Job job;
  job.verts = &verts[0].x;
  job.nverts = static_cast<int>(verts.size());
  job.tris = tris.data();
  job.s = &s;
  job.base = BaseConfig(s);
  Grid& g = job.grid;
  rcCalcBounds(job.verts, job.nverts, g.bmin, g.bmax);
  // Whole multiples of the cell height fall in the middle of a voxel (floors at y = 0 and the
  // like come out exact, and rounding cannot tip them into the next voxel).
  g.bmin[1] = std::floor(g.bmin[1] / s.cellHeight) * s.cellHeight - 0.5f * s.cellHeight;
  int cellsX = 0, cellsZ = 0;
  rcCalcGridSize(g.bmin, g.bmax, s.cellSize, &cellsX, &cellsZ);
  g.tilesX = (cellsX + s.tileSize - 1) / s.tileSize;
  g.tilesZ = (cellsZ + s.tileSize - 1) / s.tileSize;
  g.tileWorld = s.tileSize * s.cellSize;
  const int tileBits = TileBits(g.tilesX * g.tilesZ);
  if (tileBits > kMaxTileBits) {
    error = "navigation bake refused: " + std::to_string(g.tilesX) + " x " +
            std::to_string(g.tilesZ) + " tiles exceed Detour's " +
            std::to_string(1 << kMaxTileBits) + "; use a larger tileSize or cellSize";
    return false;
  }
  BinTriangles(job, static_cast<int>(tris.size() / 3));

  // Tiles in parallel: workers take the next tile of a list until none is left. First every tile
  // that is baked, then the copies of flat tiles.
  const int tileCount = g.tilesX * g.tilesZ;
  const std::vector<int> from = CopiedFrom(job);
  std::vector<int> baked, copied;
  std::vector<char> kept(tileCount, 0);
  for (int t = 0; t < tileCount; ++t) {
    (from[t] < 0 ? baked : copied).push_back(t);
    if (from[t] >= 0) kept[from[t]] = 1;
  }
  std::vector<TileMeshes> meshes(tileCount);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers =
      std::clamp(s.threads > 0 ? s.threads : static_cast<int>(cores), 1, static_cast<int>(baked.size()));
  std::vector<std::vector<unsigned char>> results(tileCount);
  std::vector<std::string> errors(workers);
  const Workers crew{workers, yielding, cancel};
  crew.Run(baked, errors, [&](int t, BakeContext& ctx) {
    return BakeTile(job, t % g.tilesX, t / g.tilesX, ctx, results[t], kept[t] ? &meshes[t] : nullptr);
  });
  crew.Run(copied, errors, [&](int t, BakeContext& ctx) {
    return CopyTile(job, t % g.tilesX, t / g.tilesX, meshes[from[t]], ctx, results[t]);
  });
  for (const std::string& e : errors)
    if (!e.empty()) {
      error = "navigation bake failed: " + e;
      return false;
    }
  if (cancel && cancel->load(std::memory_order_relaxed)) return false;

  rcVcopy(out.origin, g.bmin);
  out.tileWidth = out.tileHeight = g.tileWorld;
  out.maxTiles = 1 << tileBits;
  out.maxPolys = 1 << (22 - tileBits);
  for (auto& r : results)
    if (!r.empty()) out.tiles.push_back(std::move(r));
  return !out.tiles.empty();
}

}  // namespace iron::detail

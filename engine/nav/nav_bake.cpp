// engine/nav/nav_bake.cpp — Recast: static triangles in, Detour tile data out, tiles baked in
// parallel. One tile is the classic Recast pipeline (rasterise, filter, compact, erode, regions,
// contours, polygons, detail, Detour data); tiles share nothing but the read-only input.
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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

// Stage 3: the polygons as one Detour tile's bytes.
bool PackTile(const Job& job, int tx, int tz, const rcConfig& cfg, float lift,
              const rcPolyMesh& poly, const rcPolyMeshDetail& detail, BakeContext& ctx,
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
  p.detailVerts = detail.verts;
  p.detailVertsCount = detail.nverts;
  p.detailTris = detail.tris;
  p.detailTriCount = detail.ntris;
  p.walkableHeight = job.s->agentHeight;
  p.walkableRadius = job.s->agentRadius;
  p.walkableClimb = job.s->agentMaxClimb;
  p.tileX = tx;
  p.tileY = tz;
  p.tileLayer = 0;
  rcVcopy(p.bmin, poly.bmin);
  rcVcopy(p.bmax, poly.bmax);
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

bool BakeTile(const Job& job, int tx, int tz, BakeContext& ctx, std::vector<unsigned char>& out) {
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
  return PackTile(job, tx, tz, cfg, lift, *poly, *detail, ctx, out);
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

int TileBits(int tiles) {
  int bits = 0;
  while ((1 << bits) < tiles) ++bits;
  return bits;
}
}  // namespace

bool BakeNavMesh(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                 const NavBakeSettings& s, NavMeshData& out, std::string* errorOut,
                 const std::atomic<bool>* cancel) {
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

  // Tiles in parallel: workers take the next tile number until none is left.
  const int tileCount = g.tilesX * g.tilesZ;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers = std::clamp(s.threads > 0 ? s.threads : static_cast<int>(cores), 1, tileCount);
  std::vector<std::vector<unsigned char>> results(tileCount);
  std::vector<std::string> errors(workers);
  std::atomic<int> next{0};
  auto work = [&](int w) {
    BakeContext ctx;
    for (int t = next++; t < tileCount; t = next++) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return;
      if (!BakeTile(job, t % g.tilesX, t / g.tilesX, ctx, results[t]) && errors[w].empty())
        errors[w] = ctx.firstError.empty() ? "a Recast step failed" : ctx.firstError;
    }
  };
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) threads.emplace_back(work, w);
  work(0);
  for (std::thread& t : threads) t.join();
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

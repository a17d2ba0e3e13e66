// engine/nav/nav_mesh.h — the navigation mesh as game code sees it: bake settings, the on-disk
// cache, and queries (nearest point on the mesh, paths).
//
// The mesh is baked with Recast from the scene's static colliders (Physics::
// CollectStaticGeometry) when a NavMeshSurface becomes active, or when code calls
// NavSystem::Build; tiles bake in parallel, in windowed play on a thread of their own while the
// first frames are drawn (NavSystem::bakeInBackground). A bake is stored in the cache folder under a hash of
// its triangles and settings, so loading the same scene again reads it instead of baking.
// Queries run against the current NavSystem (nav_system.h); with none, or no mesh, they find
// nothing. Recast and Detour stay inside this module's .cpp files. Depends on engine/core and
// engine/physics (for the static geometry).
#pragma once

#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <vector>

#include "engine/core/reflect.h"

namespace iron {

// How the mesh is cut from the geometry. Every value changes the bake (and its cache key).
struct NavBakeSettings {
  float agentRadius = 0.5f;     // [m] walls are kept this far from the walkable area
  float agentHeight = 2.0f;     // [m] lower ceilings are not walkable
  float agentMaxClimb = 0.4f;   // [m] step height an agent walks up
  float agentMaxSlope = 45.0f;  // [deg] steepest walkable ground [0..90)
  float cellSize = 0.3f;        // [m] horizontal voxel size (finer: slower, closer to walls)
  float cellHeight = 0.2f;      // [m] vertical voxel size
  int32_t tileSize = 64;        // [cells] tiles are tileSize × tileSize cells, baked in parallel
  float minRegionArea = 8.0f;   // [m²] smaller islands of walkable area are dropped
  LayerMask layers;             // layers whose static colliders take part (default: all)
  int32_t threads = 0;          // bake threads; 0: one per core. Not part of the cache key.
};

// A point on the mesh found by a query.
struct NavMeshHit {
  glm::vec3 position{0.0f};  // [m] on the mesh surface
  float distance = 0;        // [m] from the query point
};

struct NavMeshPath {
  enum class Status { Complete, Partial, Invalid };
  Status status = Status::Invalid;  // Partial: ends at the reachable point nearest the target
  std::vector<glm::vec3> corners;   // [m] start, turning points, end
};

class NavMesh {
 public:
  static bool hasMesh();
  // A bake runs in the background (windowed play): the mesh comes a few frames later. Code that
  // needs the mesh waits while this is true instead of giving up.
  static bool baking();

  // The point of the mesh nearest `point` within maxDistance [m, > 0]; false when none.
  static bool SamplePosition(const glm::vec3& point, float maxDistance, NavMeshHit* hit);
  // A path over the mesh between the mesh points nearest `from` and `to` (each looked for within
  // 2 m across and 4 m up or down). Fills `path` and returns false when no path exists.
  // Cost: a corner-to-corner path over a 400 m city about 0.35 ms.
  static bool CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path);

  // Where baked meshes are kept. Default: $XDG_CACHE_HOME/ironshift/navmesh, else
  // ~/.cache/ironshift/navmesh. An empty path turns the cache off (every build bakes).
  static std::filesystem::path cacheDirectory();
  static void SetCacheDirectory(const std::filesystem::path& dir);
  static std::filesystem::path DefaultCacheDirectory();
};

}  // namespace iron

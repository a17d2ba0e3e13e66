// engine/nav/nav_internal.h — private to engine/nav: the baked tile data, the bake and cache
// functions, and the world behind NavSystem. Detour's types are only named here; the module's
// .cpp files include Recast and Detour themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <vector>

#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/nav/nav_system.h"

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace iron::detail {

// A baked mesh as plain bytes: what the bake makes, the cache stores and Detour loads.
struct NavMeshData {
  float origin[3] = {0, 0, 0};                    // [m] corner of tile (0, 0)
  float tileWidth = 0, tileHeight = 0;            // [m]
  int maxTiles = 0, maxPolys = 0;                 // Detour's limits for the tile and polygon ids
  std::vector<std::vector<unsigned char>> tiles;  // Detour tile data, one blob per non-empty tile
};

// Recast, tiles in parallel (nav_bake.cpp). False when nothing is walkable or settings are bad.
bool BakeNavMesh(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                 const NavBakeSettings& settings, NavMeshData& out);

// The cache (nav_cache.cpp).
uint64_t NavMeshKey(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                    const NavBakeSettings& settings);
std::filesystem::path NavCacheFile(const std::filesystem::path& dir, uint64_t key);
// False (and nothing read) when the file is missing, damaged or of another key or format.
bool LoadNavMeshData(const std::filesystem::path& file, uint64_t key, NavMeshData& out);
// Writes to a temporary file and renames it; a failure is logged and otherwise harmless.
bool SaveNavMeshData(const std::filesystem::path& file, uint64_t key, const NavMeshData& data);

struct AgentSlot {
  NavMeshAgent* agent = nullptr;
  int crowdIndex = -1;      // -1: not on the mesh
  bool hasTarget = false;   // a destination was asked for and not reached or dropped
  bool replanning = false;  // a new destination was asked for while a path was valid: the agent
                            // goes on along the old one, and counts as having a path, until the
                            // new path comes
  glm::vec3 target{0.0f};   // [m] on the mesh
  glm::vec3 written{0.0f};  // [m] where the agent last put its object
  float appliedSpeed = -1, appliedAcceleration = -1, appliedRadius = -1, appliedHeight = -1;
  bool appliedAvoidance = true, appliedStopped = false;
  size_t index = 0;  // in NavWorld::agents_
};

class NavWorld {
 public:
  explicit NavWorld(World& world);
  ~NavWorld();
  NavWorld(const NavWorld&) = delete;
  NavWorld& operator=(const NavWorld&) = delete;

  NavSystem::BuildReport Build(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                               const NavBakeSettings& settings, double startSeconds);
  void Clear();
  bool hasMesh() const { return mesh_ != nullptr; }
  void Step(float dt);

  // ---- agents ----
  void AddAgent(NavMeshAgent& a);
  void RemoveAgent(NavMeshAgent& a);
  bool SetDestination(AgentSlot& s, const glm::vec3& target);
  void ResetPath(AgentSlot& s);
  bool Warp(AgentSlot& s, const glm::vec3& position);
  bool HasPath(const AgentSlot& s) const;
  bool PathPending(const AgentSlot& s) const;
  float RemainingDistance(const AgentSlot& s) const;
  glm::vec3 Velocity(const AgentSlot& s) const;
  // Hands changed tuning (or all of it, when forced) to the crowd.
  void ApplyParams(AgentSlot& s, bool force);

  // ---- queries ----
  bool SamplePosition(const glm::vec3& point, float maxDistance, NavMeshHit* hit) const;
  bool CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path) const;

 private:
  bool Install(NavMeshData data);
  void MakeCrowd(int capacity);
  bool Attach(AgentSlot& s);  // at the object's position
  void Detach(AgentSlot& s);
  void ReattachAll();
  bool Nearest(const glm::vec3& p, const glm::vec3& halfExtents, unsigned int& ref,
               glm::vec3& on) const;
  // Stages of Step.
  void SyncStage();
  void WriteBackStage(float dt);

  World& owner_;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  dtQueryFilter* filter_ = nullptr;
  dtCrowd* crowd_ = nullptr;
  int crowdCapacity_ = 0;
  NavMeshData data_;  // Detour reads (and links inside) these bytes; they live as long as mesh_
  uint64_t key_ = 0;
  std::vector<AgentSlot*> agents_;
};

NavWorld* NavWorldOf(const Component& c);

}  // namespace iron::detail

// engine/nav/nav_internal.h — private to engine/nav: the baked tile data, the bake and cache
// functions, and the world behind NavSystem. Detour's types are only named here; the module's
// .cpp files include Recast and Detour themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/nav/nav_system.h"

class dtCrowd;
struct dtCrowdAgent;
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

// Recast, tiles in parallel (nav_bake.cpp). False when nothing is walkable, settings are bad, a
// Recast step failed or `cancel` was set (then no more tiles start); `error` then says why ("" for
// nothing walkable or cancelled). Logs nothing, so any thread may bake. With `yielding` the bake's
// threads run at a lower scheduling priority (a bake in the background gives way to drawing).
bool BakeNavMesh(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                 const NavBakeSettings& settings, NavMeshData& out, std::string* error = nullptr,
                 const std::atomic<bool>* cancel = nullptr, bool yielding = false);

// The cache (nav_cache.cpp).
uint64_t NavMeshKey(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                    const NavBakeSettings& settings);
std::filesystem::path NavCacheFile(const std::filesystem::path& dir, uint64_t key);
// False (and nothing read) when the file is missing, not a plain file, damaged (a checksum, a
// count or an index that does not fit its tile) or of another key or format.
bool LoadNavMeshData(const std::filesystem::path& file, uint64_t key, NavMeshData& out);
// The same from the file's bytes (LoadNavMeshData reads them; the fuzz target hands its own).
bool DecodeNavMeshData(std::string_view bytes, uint64_t key, NavMeshData& out);
// The checksum kept with each tile (FNV-1a, 64 bits).
uint64_t NavTileChecksum(const unsigned char* bytes, size_t size);
// Writes to a temporary file and renames it; a failure is harmless: it is put in `warning`, or
// logged when `warning` is null (the main thread only).
bool SaveNavMeshData(const std::filesystem::path& file, uint64_t key, const NavMeshData& data,
                     std::string* warning = nullptr);

// A bake on a thread of its own (nav_background.cpp). It owns copies of everything it reads, so
// the scene may go while it runs; only the thread that made it touches it, but for `done`.
class BackgroundBake {
 public:
  // Starts at once. `file` empty: no cache file is written.
  BackgroundBake(std::vector<glm::vec3> verts, std::vector<int> tris,
                 const NavBakeSettings& settings, uint64_t key, std::filesystem::path file,
                 double startSeconds);
  // Waits for the thread (a cancelled bake ends after the tiles in progress).
  ~BackgroundBake();
  BackgroundBake(const BackgroundBake&) = delete;
  BackgroundBake& operator=(const BackgroundBake&) = delete;

  bool done() const { return done_.load(std::memory_order_acquire); }
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
  // Waits until done; then the fields below are the bake's.
  void Wait();

  uint64_t key() const { return key_; }
  double startSeconds() const { return start_; }
  bool ok = false;      // a mesh was made (and not cancelled)
  NavMeshData data;     // the mesh, when ok
  std::string error;    // why the bake failed ("" for nothing walkable or cancelled)
  std::string warning;  // why the cache file was not written

 private:
  void Run();

  std::vector<glm::vec3> verts_;
  std::vector<int> tris_;
  NavBakeSettings settings_;
  uint64_t key_;
  std::filesystem::path file_;
  double start_;
  std::atomic<bool> cancel_{false}, done_{false};
  std::thread thread_;
};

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
  int stillSteps = 0;    // crowd steps in a row it went through standing still (see RestStage)
  bool resting = false;  // idle and alone: left out of the crowd's step (see RestStage)
  size_t index = 0;      // in NavWorld::agents_
};

class NavWorld {
 public:
  explicit NavWorld(World& world);
  ~NavWorld();
  NavWorld(const NavWorld&) = delete;
  NavWorld& operator=(const NavWorld&) = delete;

  NavSystem::BuildReport Build(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                               const NavBakeSettings& settings, double startSeconds);
  // As Build, but a bake runs on a thread of its own (Source::Baking); FinishBake puts its mesh
  // in place. The geometry is moved into the bake.
  NavSystem::BuildReport BuildInBackground(std::vector<glm::vec3> verts, std::vector<int> tris,
                                           const NavBakeSettings& settings, double startSeconds);
  bool baking() const { return bake_ != nullptr; }
  // With `wait`, waits for a running bake; then (or when it is done already) puts its mesh in
  // place. False when no bake was finished here.
  bool FinishBake(bool wait);
  const NavSystem::BuildReport& lastBuild() const { return lastBuild_; }
  // Drops the mesh and cancels a bake in progress.
  void Clear();
  bool hasMesh() const { return mesh_ != nullptr; }
  // One frame of the crowd; idle agents with nothing near them rest through it when `rest`.
  void Step(float dt, bool rest);
  int restingAgents() const { return resting_; }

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
  // The key, and the mesh in place or the cache file when either is of that key: Unchanged or
  // Cache in the report's source, else None (a bake is needed; `file` is where it goes, or empty).
  NavSystem::BuildReport Lookup(const std::vector<glm::vec3>& verts, const std::vector<int>& tris,
                                const NavBakeSettings& settings, std::filesystem::path& file);
  // The mesh's tile and polygon counts into `r`, and the time since startSeconds.
  void Finish(NavSystem::BuildReport& r, double startSeconds);
  bool Install(NavMeshData data);
  void ClearMesh();  // the mesh, its query and crowd; a bake in progress goes on
  void DropBake();   // cancels a bake in progress
  void MakeCrowd(int capacity);
  bool Attach(AgentSlot& s);  // at the object's position
  void Detach(AgentSlot& s);
  void ReattachAll();
  bool Nearest(const glm::vec3& p, const glm::vec3& halfExtents, unsigned int& ref,
               glm::vec3& on) const;
  // Stages of Step.
  void SyncStage();
  void RestStage(float dt, bool rest);
  void WakeNear();
  void WakeForTopology(float dt);
  static bool Idle(const AgentSlot& s, const dtCrowdAgent& ag);
  static bool Held(const AgentSlot& s, const dtCrowdAgent& ag);
  static bool Topology(const dtCrowdAgent& ag);
  void WriteBackStage(float dt);

  World& owner_;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  dtQueryFilter* filter_ = nullptr;
  dtCrowd* crowd_ = nullptr;
  int crowdCapacity_ = 0;
  NavMeshData data_;  // Detour reads (and links inside) these bytes; they live as long as mesh_
  uint64_t key_ = 0;
  std::unique_ptr<BackgroundBake> bake_;  // the bake in progress, when one runs
  NavSystem::BuildReport lastBuild_;
  std::vector<AgentSlot*> agents_;
  // RestStage's working set, kept between frames so the frame does not allocate.
  struct RestProbe {
    int64_t cell = 0;  // grid cell key, row-major
    float x = 0, z = 0, radius = 0, range = 0, step = 0;
    bool idle = false, awake = false;
    AgentSlot* slot = nullptr;
  };
  std::vector<RestProbe> probes_;
  std::vector<size_t> woken_;
  int resting_ = 0;
  int quietSteps_ = 0;  // crowd steps in a row with every agent resting
};

NavWorld* NavWorldOf(const Component& c);

}  // namespace iron::detail

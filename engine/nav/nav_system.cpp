// engine/nav/nav_system.cpp — the Detour mesh, its queries and the crowd of agents behind
// NavSystem, NavMesh and NavMeshAgent (the crowd's step each frame is in nav_frame.cpp).
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/own_files.h"
#include "engine/core/trace.h"
#include "engine/core/transform.h"
#include "engine/nav/nav_internal.h"
#include "engine/nav/nav_mesh_surface.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"

namespace iron {

namespace detail {

namespace {
constexpr int kSearchNodes = 8192;  // A* nodes of a path query: a corner-to-corner city path fits
constexpr int kMaxPathPolys = 1024;
constexpr int kMaxPathCorners = 256;
constexpr int kFirstCrowdCapacity = 64;  // doubled whenever it fills up
// The same bound is given to the crowd when it is created, so ParamsOf clamps to it: a radius of 5
// reaches Detour as 3. Raise it here and both follow.
constexpr float kMaxAgentRadius = 3.0f;  // [m] larger agents are treated as this large
constexpr float kSameTargetSlack = 0.05f;  // [m] a destination this near the current one changes nothing
const glm::vec3 kDestinationReach{2.0f, 4.0f, 2.0f};  // [m] half box around a destination
const glm::vec3 kPathReach{2.0f, 4.0f, 2.0f};         // [m] half box around path ends
// Picks preset 1 of the four MakeCrowd sets: 5 divisions, 2 rings, depth 2.
constexpr unsigned char kAvoidanceQuality = 1;        // index into the avoidance presets below
// Steady clock, so a change of the system time cannot bend a build's duration. The value has
// meaning only as a difference from another call.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float Distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The request is made but its path is not there yet. A failed target and no target at all both
// give false, so neither counts as pending.
bool Waiting(unsigned char state) {
  return state == DT_CROWDAGENT_TARGET_REQUESTING ||
         state == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
         state == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

// Turns the component's raw tuning into values the crowd can take: negative speed or acceleration
// becomes 0, and a stopped agent keeps its place in the crowd with top speed 0.
dtCrowdAgentParams ParamsOf(const NavMeshAgent& a) {
  dtCrowdAgentParams p{};
  p.radius = std::clamp(a.radius, 0.01f, kMaxAgentRadius);
  p.height = std::max(a.height, 0.01f);
  p.maxAcceleration = std::max(a.acceleration, 0.0f);
  p.maxSpeed = a.isStopped() ? 0.0f : std::max(a.speed, 0.0f);
  // Both ranges grow with the clamped radius: 0.5 m gives 6 m for neighbours and 15 m for path
  // shortcuts, and the largest agent, 3 m, gives 36 m and 90 m.
  p.collisionQueryRange = p.radius * 12.0f;
  p.pathOptimizationRange = p.radius * 30.0f;
  // An agent held at speed 0 (a soldier taking aim) gets velocity 0 with or without avoidance:
  // it skips the velocity sampling, the costliest step of a packed crowd. Others still avoid it.
  const bool avoids = a.obstacleAvoidance && p.maxSpeed > 0;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                  DT_CROWD_SEPARATION | (avoids ? DT_CROWD_OBSTACLE_AVOIDANCE : 0);
  p.obstacleAvoidanceType = kAvoidanceQuality;
  p.separationWeight = 2.0f;
  return p;
}

glm::vec3 Up(float y) {
  return {0, y, 0};
}
}  // namespace

// Null unless the current system belongs to the component's own world, so a component of another
// world does not end up in this one's crowd.
NavWorld* NavWorldOf(const Component& c) {
  NavSystem* s = NavSystem::Current();
  return s && &s->world() == &c.world() ? &s->impl() : nullptr;
}

NavWorld::NavWorld(World& world) : owner_(world), filter_(new dtQueryFilter()) {}

NavWorld::~NavWorld() {
  // A bake still running ends and writes its cache file (the next start reads it); nothing is
  // put in place any more.
  bake_.reset();
  // The slots go before Clear(), which walks agents_; the list is emptied first so that it meets
  // no deleted slot. Nulling slot_ lets a component that outlives this world see that it has none.
  for (AgentSlot* s : agents_) {
    s->agent->slot_ = nullptr;
    delete s;
  }
  agents_.clear();
  Clear();
  delete filter_;
}

// ---- the mesh --------------------------------------------------------------------------------

NavSystem::BuildReport NavWorld::Lookup(const std::vector<glm::vec3>& verts,
                                        const std::vector<int>& tris,
                                        const NavBakeSettings& settings,
                                        std::filesystem::path& file) {
  // Tries the two ways to avoid a bake, cheapest first: the mesh in place has this key, or a cache
  // file of this key loads and installs. Source::None on return means the caller must bake; `file`
  // then names where to save the result, or is empty when caching is off.
  NavSystem::BuildReport r;
  r.key = NavMeshKey(verts, tris, settings);
  file.clear();
  if (mesh_ && r.key == key_) {
    r.source = NavSystem::BuildReport::Source::Unchanged;
    return r;
  }
  const std::filesystem::path dir = NavMesh::cacheDirectory();
  if (dir.empty()) return r;
  // The parts of writes a run's end cut short are never read: cleared at the first look of a run.
  static std::filesystem::path cleared;
  if (cleared != dir) {
    own_files::RemoveStaleParts(dir);
    cleared = dir;
  }
  file = NavCacheFile(dir, r.key);
  NavMeshData data;
  if (LoadNavMeshData(file, r.key, data)) {
    if (Install(std::move(data))) {
      r.source = NavSystem::BuildReport::Source::Cache;
      // Set after Install, which goes through ClearMesh and zeroes key_. The same order holds
      // wherever a mesh is put in place.
      key_ = r.key;
    } else {
      Log::Warning("navigation cache file '", file.string(), "' is damaged; baking again");
    }
  }
  return r;
}

// Ends a build's report and keeps it as lastBuild_. The time runs from startSeconds, which the
// caller took before its work began.
void NavWorld::Finish(NavSystem::BuildReport& r, double startSeconds) {
  r.tiles = r.polygons = 0;
  // A tile slot without a header is empty and is not counted. The const cast selects Detour's
  // public getTile; the non-const overload is private.
  if (mesh_ && r.ok())
    for (int i = 0; i < mesh_->getMaxTiles(); ++i)
      if (const dtMeshTile* t = static_cast<const dtNavMesh*>(mesh_)->getTile(i); t && t->header) {
        ++r.tiles;
        r.polygons += t->header->polyCount;
      }
  r.seconds = Now() - startSeconds;
  lastBuild_ = r;
}

// Bakes in the calling thread when Lookup finds nothing. On return either a mesh for this geometry
// is in place or there is none: a failed bake clears the old mesh too, since it describes other
// geometry.
NavSystem::BuildReport NavWorld::Build(const std::vector<glm::vec3>& verts,
                                       const std::vector<int>& tris,
                                       const NavBakeSettings& settings, double startSeconds) {
  DropBake();  // a bake of other geometry, or of this, started earlier: this one decides
  std::filesystem::path file;
  NavSystem::BuildReport r = Lookup(verts, tris, settings, file);
  if (r.source == NavSystem::BuildReport::Source::None) {
    NavMeshData data;
    std::string error;
    if (BakeNavMesh(verts, tris, settings, data, &error)) {
      // Saved before Install, because the move leaves nothing in `data` to write.
      if (!file.empty()) SaveNavMeshData(file, r.key, data);
      if (Install(std::move(data))) {
        r.source = NavSystem::BuildReport::Source::Baked;
        key_ = r.key;
      }
    } else {
      if (!error.empty()) Log::Error(error);
      Clear();
    }
  }
  Finish(r, startSeconds);
  return r;
}

// Three outcomes: the running bake already has this key and is reported or finished; Lookup
// supplies the mesh at once; or a new bake starts and the report says Baking. In the last case
// lastBuild_ keeps the previous build's result until FinishBake replaces it.
NavSystem::BuildReport NavWorld::BuildInBackground(std::vector<glm::vec3> verts,
                                                   std::vector<int> tris,
                                                   const NavBakeSettings& settings,
                                                   double startSeconds) {
  using Source = NavSystem::BuildReport::Source;
  NavSystem::BuildReport r;
  if (bake_ && NavMeshKey(verts, tris, settings) == bake_->key()) {
    if (bake_->done()) {  // that very bake has ended: its mesh goes in place now
      FinishBake(false);
      // FinishBake has just stored this bake's report there; it may say None if the bake failed or
      // its mesh could not be installed.
      return lastBuild_;
    }
    r.source = Source::Baking;  // that very bake runs already
    r.key = bake_->key();
    return r;
  }
  DropBake();  // of other geometry
  std::filesystem::path file;
  r = Lookup(verts, tris, settings, file);
  if (r.source != Source::None) {
    Finish(r, startSeconds);
    return r;
  }
  // The mesh in place is of other geometry: it goes now, so that nothing walks on it meanwhile.
  ClearMesh();
  // Takes over the geometry by move, so the thread shares no buffers with the caller. startSeconds
  // goes along so that the final report counts from the request, not from the thread's start.
  bake_ = std::make_unique<BackgroundBake>(std::move(verts), std::move(tris), settings, r.key,
                                           std::move(file), startSeconds);
  r.source = Source::Baking;
  r.seconds = Now() - startSeconds;
  return r;
}

// With wait false this only polls and returns at once while the bake runs. True means a bake was
// ended here, not that it succeeded: a failed one also returns true, with lastBuild_ at None and
// no mesh in place.
bool NavWorld::FinishBake(bool wait) {
  if (!bake_ || (!wait && !bake_->done())) return false;
  // Taken out of bake_ first, so whatever happens below, no bake is left pending and the object is
  // freed on return.
  std::unique_ptr<BackgroundBake> bake = std::move(bake_);
  bake->Wait();
  if (!bake->error.empty()) Log::Error(bake->error);
  if (!bake->warning.empty()) Log::Warning(bake->warning);
  NavSystem::BuildReport r;
  r.key = bake->key();
  if (bake->ok && Install(std::move(bake->data))) {
    r.source = NavSystem::BuildReport::Source::Baked;
    key_ = r.key;
  }
  Finish(r, bake->startSeconds());
  return true;
}

// Replaces the mesh, query and crowd as one. If a step fails, ClearMesh removes what was built so
// far, so either the whole set exists or none of it. The previous mesh is gone in both cases.
bool NavWorld::Install(NavMeshData data) {
  ClearMesh();
  // Must come before addTile: Detour keeps pointers into these buffers, so they have to be at
  // their final place by then.
  data_ = std::move(data);
  dtNavMeshParams params{};
  for (int k = 0; k < 3; ++k) params.orig[k] = data_.origin[k];
  params.tileWidth = data_.tileWidth;
  params.tileHeight = data_.tileHeight;
  params.maxTiles = data_.maxTiles;
  params.maxPolys = data_.maxPolys;
  mesh_ = dtAllocNavMesh();
  bool ok = mesh_ && dtStatusSucceed(mesh_->init(&params));
  // The bytes stay ours (flag 0): Detour links tiles inside them, so they live as long as mesh_.
  for (auto& tile : data_.tiles) {
    if (!ok) break;
    ok = dtStatusSucceed(mesh_->addTile(tile.data(), static_cast<int>(tile.size()), 0, 0, nullptr));
  }
  query_ = ok ? dtAllocNavMeshQuery() : nullptr;
  ok = ok && query_ && dtStatusSucceed(query_->init(mesh_, kSearchNodes));
  if (!ok) {
    ClearMesh();
    return false;
  }
  // A capacity reached by doubling carries over to the next mesh, so a scene with many agents does
  // not grow its crowd again from 64.
  MakeCrowd(std::max(kFirstCrowdCapacity, crowdCapacity_));
  ReattachAll();
  return true;
}

void NavWorld::Clear() {
  DropBake();
  ClearMesh();
}

// Unlike FinishBake this throws the result away. Cancel comes first, otherwise the reset would
// wait for the whole bake.
void NavWorld::DropBake() {
  if (!bake_) return;
  bake_->Cancel();
  bake_.reset();  // waits for the tiles in progress
}

// Frees in order of dependence: the crowd and the query point at the mesh, and the mesh points
// into data_. Slots lose their crowd index but keep hasTarget and target, so Attach can ask for
// the same destination on the next mesh. With key_ at 0, building the same geometry again goes to
// the cache instead of counting as unchanged.
void NavWorld::ClearMesh() {
  for (AgentSlot* s : agents_) s->crowdIndex = -1;
  dtFreeCrowd(crowd_);
  crowd_ = nullptr;
  dtFreeNavMeshQuery(query_);
  query_ = nullptr;
  dtFreeNavMesh(mesh_);
  mesh_ = nullptr;
  data_ = NavMeshData{};
  key_ = 0;
}

// Makes an empty crowd on the current mesh. Indices into the old crowd mean nothing in the new
// one, so they are reset first; the callers attach the agents afterwards. If init fails, crowd_
// stays null and Attach returns false.
void NavWorld::MakeCrowd(int capacity) {
  for (AgentSlot* s : agents_) s->crowdIndex = -1;
  dtFreeCrowd(crowd_);
  crowd_ = dtAllocCrowd();
  crowdCapacity_ = capacity;
  if (!crowd_->init(capacity, kMaxAgentRadius, mesh_)) {
    dtFreeCrowd(crowd_);
    crowd_ = nullptr;
    return;
  }
  // Avoidance presets from Recast's crowd sample: low, medium, good, high quality.
  const unsigned char divs[4] = {5, 5, 7, 7}, rings[4] = {2, 2, 2, 3}, depth[4] = {1, 2, 2, 3};
  // A new crowd starts with Detour's own defaults, so the presets are written again each time one
  // is made.
  for (int i = 0; i < 4; ++i) {
    dtObstacleAvoidanceParams p = *crowd_->getObstacleAvoidanceParams(0);
    p.velBias = 0.5f;
    p.adaptiveDivs = divs[i];
    p.adaptiveRings = rings[i];
    p.adaptiveDepth = depth[i];
    crowd_->setObstacleAvoidanceParams(i, &p);
  }
}

void NavWorld::ReattachAll() {
  for (AgentSlot* s : agents_) {
    s->crowdIndex = -1;
    Attach(*s);
  }
}

// Finds the mesh point nearest to p in a box of the given half extents. Passing &p.x relies on
// glm::vec3 being three floats in a row.
bool NavWorld::Nearest(const glm::vec3& p, const glm::vec3& halfExtents, unsigned int& ref,
                       glm::vec3& on) const {
  ref = 0;
  if (!query_) return false;
  float nearest[3];
  // Detour reports success with ref 0 when the box holds no polygon, so the status alone does not
  // tell whether something was found.
  if (dtStatusFailed(query_->findNearestPoly(&p.x, &halfExtents.x, filter_, &ref, nearest)) || !ref)
    return false;
  on = {nearest[0], nearest[1], nearest[2]};
  return true;
}

// ---- agents ----------------------------------------------------------------------------------

void NavWorld::AddAgent(NavMeshAgent& a) {
  if (a.slot_) return;
  auto* s = new AgentSlot();
  s->agent = &a;
  s->index = agents_.size();
  agents_.push_back(s);
  a.slot_ = s;
  Attach(*s);
}

void NavWorld::RemoveAgent(NavMeshAgent& a) {
  AgentSlot* s = a.slot_;
  if (!s) return;
  Detach(*s);
  // The last slot fills the gap, so removal takes constant time but changes the order. Of four
  // slots, removing index 1 moves slot 3 there and its index becomes 1. Removing the last one
  // assigns it to itself, which is why the delete comes after.
  agents_[s->index] = agents_.back();
  agents_[s->index]->index = s->index;
  agents_.pop_back();
  delete s;
  a.slot_ = nullptr;
}

// Puts the agent on the nearest mesh point within reach of its feet and restores its destination.
// The transform sits baseOffset above the mesh, so the offset is taken off for the search and
// added back when the object is placed.
bool NavWorld::Attach(AgentSlot& s) {
  if (!crowd_) return false;
  NavMeshAgent& a = *s.agent;
  Transform& t = a.transform();
  unsigned int ref;
  glm::vec3 on;
  if (!Nearest(
          t.position() - Up(a.baseOffset),
          {NavMeshAgent::kAttachReach, NavMeshAgent::kAttachHeight, NavMeshAgent::kAttachReach},
          ref, on))
    return false;
  const dtCrowdAgentParams params = ParamsOf(a);
  s.crowdIndex = crowd_->addAgent(&on.x, &params);
  s.stillSteps = 0;
  s.resting = false;
  if (s.crowdIndex < 0) {
    // Full: a crowd twice the size, everyone attached anew (this agent too).
    MakeCrowd(crowdCapacity_ * 2);
    ReattachAll();
    // The nested Attach has already handled this agent's tuning and destination; going on would do
    // it twice.
    return s.crowdIndex >= 0;
  }
  // Forced, so that the applied values record what addAgent was just given and later calls compare
  // against that.
  ApplyParams(s, true);
  if (a.updatePosition) t.SetPosition(on + Up(a.baseOffset));
  // Read back from the transform, so it is right whether or not updatePosition moved the object.
  s.written = t.position();
  // The stored target may come from an earlier mesh. If this one has no ground near it, the target
  // is dropped.
  if (s.hasTarget && !SetDestination(s, s.target)) s.hasTarget = false;
  return true;
}

void NavWorld::Detach(AgentSlot& s) {
  if (crowd_ && s.crowdIndex >= 0) crowd_->removeAgent(s.crowdIndex);
  s.crowdIndex = -1;
}

// Compares the component's raw fields with those last applied and returns early when nothing
// changed. Without a crowd index the values are still recorded; nothing is lost, as Attach builds
// its parameters afresh.
void NavWorld::ApplyParams(AgentSlot& s, bool force) {
  const NavMeshAgent& a = *s.agent;
  if (!force && s.appliedSpeed == a.speed && s.appliedAcceleration == a.acceleration &&
      s.appliedRadius == a.radius && s.appliedHeight == a.height &&
      s.appliedAvoidance == a.obstacleAvoidance && s.appliedStopped == a.isStopped())
    return;
  s.stillSteps = 0;  // new tuning: it goes through a few steps before it may rest
  s.appliedSpeed = a.speed;
  s.appliedAcceleration = a.acceleration;
  s.appliedRadius = a.radius;
  s.appliedHeight = a.height;
  s.appliedAvoidance = a.obstacleAvoidance;
  s.appliedStopped = a.isStopped();
  if (crowd_ && s.crowdIndex >= 0) {
    const dtCrowdAgentParams params = ParamsOf(a);
    crowd_->updateAgentParameters(s.crowdIndex, &params);
  }
}

// Asks the crowd for a path to the mesh point nearest the target. A false return leaves the
// previous destination as it was.
bool NavWorld::SetDestination(AgentSlot& s, const glm::vec3& target) {
  if (!crowd_ || s.crowdIndex < 0) return false;
  unsigned int ref;
  glm::vec3 on;
  if (!Nearest(target, kDestinationReach, ref, on)) return false;
  // Read before the request below changes it; both `valid` and `replanning` need the state of the
  // old path.
  const unsigned char state = crowd_->getAgent(s.crowdIndex)->targetState;
  const bool valid = s.hasTarget && state == DT_CROWDAGENT_TARGET_VALID;
  // The same end again (a behaviour that repeats its order every pass): the path stands.
  if (valid && glm::length(on - s.target) < kSameTargetSlack) return true;
  if (!crowd_->requestMoveTarget(s.crowdIndex, ref, &on.x)) return false;
  s.stillSteps = 0;
  // Says that an older path existed when this one was asked for. From rest it is false; a new
  // order while walking makes it true; a further order while that one is still pending keeps it
  // true.
  s.replanning = valid || (s.replanning && s.hasTarget && Waiting(state));
  s.hasTarget = true;
  s.target = on;
  return true;
}

void NavWorld::ResetPath(AgentSlot& s) {
  s.stillSteps = 0;  // the step first cuts its corridor down to where it stands
  // Cleared even when the agent is not attached, otherwise a later Attach would bring the old
  // destination back.
  s.hasTarget = false;
  s.replanning = false;
  if (crowd_ && s.crowdIndex >= 0) crowd_->resetMoveTarget(s.crowdIndex);
}

// Leaves the crowd and joins it anew at the new place; a destination in force is requested again
// from there. On false the object has still moved, but the agent is off the mesh.
bool NavWorld::Warp(AgentSlot& s, const glm::vec3& position) {
  Detach(s);
  s.agent->transform().SetPosition(position);
  return Attach(s);
}

// A path being replaced still counts, so an agent given a new order on the way does not seem to
// have lost its path for a few frames. PathPending is true at the same time then.
bool NavWorld::HasPath(const AgentSlot& s) const {
  if (!crowd_ || s.crowdIndex < 0 || !s.hasTarget) return false;
  const unsigned char state = crowd_->getAgent(s.crowdIndex)->targetState;
  return state == DT_CROWDAGENT_TARGET_VALID || (s.replanning && Waiting(state));
}

bool NavWorld::PathPending(const AgentSlot& s) const {
  return crowd_ && s.crowdIndex >= 0 && s.hasTarget &&
         Waiting(crowd_->getAgent(s.crowdIndex)->targetState);
}

float NavWorld::RemainingDistance(const AgentSlot& s) const {
  if (!crowd_ || s.crowdIndex < 0 || !s.hasTarget) return 0;
  const dtCrowdAgent* ag = crowd_->getAgent(s.crowdIndex);
  // The length is unknown until the path is found, and infinity keeps a test such as "remaining <
  // stopping distance" from passing too early.
  if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) return std::numeric_limits<float>::infinity();
  // Along the corners the crowd keeps (its next few); beyond the last, straight on to the end.
  float d = 0;
  const float* from = ag->npos;
  for (int i = 0; i < ag->ncorners; ++i) {
    d += Distance(from, &ag->cornerVerts[i * 3]);
    from = &ag->cornerVerts[i * 3];
  }
  // The last corner is the destination only if it carries the END flag. From (0,0,0) with corners
  // (3,0,0) and (3,0,4), the latter flagged, the result is 3 + 4 = 7; unflagged, the straight
  // stretch to targetPos is added, which can be shorter than the real way.
  const bool ended = ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END);
  if (!ended) d += Distance(from, ag->targetPos);
  return d;
}

glm::vec3 NavWorld::Velocity(const AgentSlot& s) const {
  if (!crowd_ || s.crowdIndex < 0) return glm::vec3(0.0f);
  const float* v = crowd_->getAgent(s.crowdIndex)->vel;
  return {v[0], v[1], v[2]};
}

// ---- queries ---------------------------------------------------------------------------------

bool NavWorld::SamplePosition(const glm::vec3& point, float maxDistance, NavMeshHit* hit) const {
  // Written as a negation so that NaN is refused as well.
  if (!(maxDistance > 0)) return false;
  unsigned int ref;
  glm::vec3 on;
  if (!Nearest(point, glm::vec3(maxDistance), ref, on)) return false;
  const float d = glm::length(on - point);
  // The search box reaches farther at its corners than at its faces: with maxDistance 1 a point at
  // (0.9, 0.9, 0) from the centre lies inside it but is 1.27 away, so it is refused here.
  if (d > maxDistance) return false;
  if (hit) *hit = NavMeshHit{on, d};
  return true;
}

bool NavWorld::CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path) const {
  // Emptied before the first return, so a failed call leaves no corners of an earlier path.
  // Without a mesh the first Nearest fails, which also keeps query_ from being used while null.
  path.corners.clear();
  path.status = NavMeshPath::Status::Invalid;
  unsigned int startRef, endRef;
  glm::vec3 start, end;
  if (!Nearest(from, kPathReach, startRef, start) || !Nearest(to, kPathReach, endRef, end))
    return false;
  std::vector<dtPolyRef> polys(kMaxPathPolys);
  int count = 0;
  const dtStatus found = query_->findPath(startRef, endRef, &start.x, &end.x, filter_, polys.data(),
                                          &count, kMaxPathPolys);
  if (dtStatusFailed(found) || count == 0) return false;
  // Checking the last polygon also catches a route cut at kMaxPathPolys, which then does not end
  // in endRef.
  const bool partial = dtStatusDetail(found, DT_PARTIAL_RESULT) || polys[count - 1] != endRef;
  // Moves the end onto the last polygon reached, so the corners stop where the route does rather
  // than at a place it cannot get to.
  if (partial) query_->closestPointOnPoly(polys[count - 1], &end.x, &end.x, nullptr);
  std::vector<float> corners(kMaxPathCorners * 3);
  std::vector<unsigned char> flags(kMaxPathCorners);
  std::vector<dtPolyRef> refs(kMaxPathCorners);
  int n = 0;
  if (dtStatusFailed(query_->findStraightPath(&start.x, &end.x, polys.data(), count, corners.data(),
                                              flags.data(), refs.data(), &n, kMaxPathCorners)))
    return false;
  for (int i = 0; i < n; ++i)
    path.corners.emplace_back(corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]);
  path.status = partial ? NavMeshPath::Status::Partial : NavMeshPath::Status::Complete;
  return n > 0;
}

}  // namespace detail

// ---- NavSystem -------------------------------------------------------------------------------

namespace {
NavSystem* g_current = nullptr;
// Unset means the default directory. Set to an empty path is something else: Lookup then uses no
// cache file.
std::optional<std::filesystem::path> g_cacheDir;
}  // namespace

NavSystem::NavSystem(World& world, int order)
    : world_(world), impl_(std::make_unique<detail::NavWorld>(world)), previous_(g_current) {
  // Set before agents and mesh are taken in, since NavWorldOf finds this world through Current().
  g_current = this;
  world_.AddSystem(this, order);
  // Agents already live are taken in; they attach when a mesh is built.
  std::vector<NavMeshAgent*> agents;
  world_.FindObjectsOfType(agents);
  for (NavMeshAgent* a : agents)
    if (a->isActiveAndEnabled()) impl_->AddAgent(*a);
  // A scene already in place gets its mesh now (its surface started before this system).
  if (NavMeshSurface* surface = world_.FindObjectOfType<NavMeshSurface>();
      surface && surface->isActiveAndEnabled())
    Build(surface->settings());
}

NavSystem::~NavSystem() {
  world_.RemoveSystem(this);
  if (g_current == this) g_current = previous_;
  impl_.reset();
}

NavSystem* NavSystem::Current() {
  return g_current;
}

NavSystem::BuildReport NavSystem::Build(const NavBakeSettings& settings) {
  const double start = detail::Now();
  std::vector<glm::vec3> verts;
  std::vector<int> tris;
  // The agents' own colliders are not ground or walls.
  Physics::CollectStaticGeometry(world_, verts, tris, settings.layers, [](const Collider& c) {
    return c.gameObject().GetComponentInParent<NavMeshAgent>() == nullptr;
  });
  if (!bakeInBackground) return impl_->Build(verts, tris, settings, start);
  NavBakeSettings background = settings;
  // hardware_concurrency may return 0; converting to int before the subtraction gives -1, which
  // max lifts to 1. With 8 cores the bake gets 7 threads.
  if (background.threads <= 0)
    background.threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  return impl_->BuildInBackground(std::move(verts), std::move(tris), background, start);
}

NavSystem::BuildReport NavSystem::Build(const std::vector<glm::vec3>& verts,
                                        const std::vector<int>& tris,
                                        const NavBakeSettings& settings) {
  return impl_->Build(verts, tris, settings, detail::Now());
}

void NavSystem::Clear() {
  impl_->Clear();
}
bool NavSystem::hasMesh() const {
  return impl_->hasMesh();
}
bool NavSystem::baking() const {
  return impl_->baking();
}
bool NavSystem::FinishBake() {
  return impl_->FinishBake(true);
}
const NavSystem::BuildReport& NavSystem::lastBuild() const {
  return impl_->lastBuild();
}
void NavSystem::FrameStart() {
  // FinishBake stands first in the condition so that it runs whether or not tracing is on.
  if (impl_->FinishBake(false) && Trace::enabled()) {
    const BuildReport& r = impl_->lastBuild();
    Trace::Emit("navigation mesh", {{"baked", r.ok()}, {"seconds", r.seconds}, {"tiles", r.tiles},
                                    {"polygons", r.polygons}});
  }
}
void NavSystem::Animate(float dt) {
  impl_->Step(dt, restIdleAgents);
}
int NavSystem::restingAgents() const {
  return impl_->restingAgents();
}
void NavSystem::SceneUnloading() {
  impl_->Clear();
}

// ---- NavMesh ---------------------------------------------------------------------------------

bool NavMesh::hasMesh() {
  return g_current && g_current->hasMesh();
}

bool NavMesh::baking() {
  return g_current && g_current->baking();
}

bool NavMesh::SamplePosition(const glm::vec3& point, float maxDistance, NavMeshHit* hit) {
  return g_current && g_current->impl().SamplePosition(point, maxDistance, hit);
}

bool NavMesh::CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path) {
  // The path is reset here too, so the caller does not read corners of an earlier call.
  if (!g_current) {
    path = NavMeshPath{};
    return false;
  }
  return g_current->impl().CalculatePath(from, to, path);
}

std::filesystem::path NavMesh::cacheDirectory() {
  return g_cacheDir ? *g_cacheDir : DefaultCacheDirectory();
}
void NavMesh::SetCacheDirectory(const std::filesystem::path& dir) {
  g_cacheDir = dir;
}

std::filesystem::path NavMesh::DefaultCacheDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask, and HOME is tried
  // next; the temporary directory serves when neither is usable.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "ironshift" / "navmesh";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".cache" / "ironshift" / "navmesh";
  return std::filesystem::temp_directory_path() / "ironshift-navmesh";
}

}  // namespace iron

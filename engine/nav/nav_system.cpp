// engine/nav/nav_system.cpp — the Detour mesh, its queries and the crowd of agents behind
// NavSystem, NavMesh and NavMeshAgent.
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
constexpr float kMaxAgentRadius = 3.0f;  // [m] larger agents are treated as this large
constexpr float kArriveSlack = 0.05f;    // [m] nearer than this to its end, a path is done
constexpr float kMovedSlack = 1e-3f;     // [m] an object further than this from where its agent
                                         // put it was moved by code
constexpr float kTurnSpeed = 0.1f;       // [m/s] slower agents keep their facing
constexpr float kSameTargetSlack = 0.05f;  // [m] a destination this near the current one changes nothing
const glm::vec3 kDestinationReach{2.0f, 4.0f, 2.0f};  // [m] half box around a destination
const glm::vec3 kPathReach{2.0f, 4.0f, 2.0f};         // [m] half box around path ends
constexpr unsigned char kAvoidanceQuality = 1;        // index into the avoidance presets below
constexpr float kRestSlack = 0.05f;  // [m] added to every reach that wakes a resting agent
constexpr int kStillSteps = 3;       // steps standing still before an agent may rest
// The crowd's own constants this mirrors: a path's end is looked at again when the path is
// shorter than this many polygons; one agent a step, past this many seconds, has its path's
// start searched again for a shorter way.
constexpr int kReplanLookahead = 10;
constexpr float kTopologyInterval = 0.5f;  // [s]
// Crowd steps after which no path query is left in the crowd's queue: eight queries of up to
// 4,096 nodes each at 100 nodes a step, each then held two steps for a reader.
constexpr int kDrainSteps = 8 * (4096 / 100 + 1 + 2) * 3 / 2;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float Distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Still(const float* v) {
  return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

bool Waiting(unsigned char state) {
  return state == DT_CROWDAGENT_TARGET_REQUESTING ||
         state == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
         state == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

dtCrowdAgentParams ParamsOf(const NavMeshAgent& a) {
  dtCrowdAgentParams p{};
  p.radius = std::clamp(a.radius, 0.01f, kMaxAgentRadius);
  p.height = std::max(a.height, 0.01f);
  p.maxAcceleration = std::max(a.acceleration, 0.0f);
  p.maxSpeed = a.isStopped() ? 0.0f : std::max(a.speed, 0.0f);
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

NavWorld* NavWorldOf(const Component& c) {
  NavSystem* s = NavSystem::Current();
  return s && &s->world() == &c.world() ? &s->impl() : nullptr;
}

NavWorld::NavWorld(World& world) : owner_(world), filter_(new dtQueryFilter()) {}

NavWorld::~NavWorld() {
  // A bake still running ends and writes its cache file (the next start reads it); nothing is
  // put in place any more.
  bake_.reset();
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
  NavSystem::BuildReport r;
  r.key = NavMeshKey(verts, tris, settings);
  file.clear();
  if (mesh_ && r.key == key_) {
    r.source = NavSystem::BuildReport::Source::Unchanged;
    return r;
  }
  const std::filesystem::path dir = NavMesh::cacheDirectory();
  if (dir.empty()) return r;
  file = NavCacheFile(dir, r.key);
  NavMeshData data;
  if (LoadNavMeshData(file, r.key, data)) {
    if (Install(std::move(data))) {
      r.source = NavSystem::BuildReport::Source::Cache;
      key_ = r.key;
    } else {
      Log::Warning("navigation cache file '", file.string(), "' is damaged; baking again");
    }
  }
  return r;
}

void NavWorld::Finish(NavSystem::BuildReport& r, double startSeconds) {
  r.tiles = r.polygons = 0;
  if (mesh_ && r.ok())
    for (int i = 0; i < mesh_->getMaxTiles(); ++i)
      if (const dtMeshTile* t = static_cast<const dtNavMesh*>(mesh_)->getTile(i); t && t->header) {
        ++r.tiles;
        r.polygons += t->header->polyCount;
      }
  r.seconds = Now() - startSeconds;
  lastBuild_ = r;
}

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

NavSystem::BuildReport NavWorld::BuildInBackground(std::vector<glm::vec3> verts,
                                                   std::vector<int> tris,
                                                   const NavBakeSettings& settings,
                                                   double startSeconds) {
  using Source = NavSystem::BuildReport::Source;
  NavSystem::BuildReport r;
  if (bake_ && NavMeshKey(verts, tris, settings) == bake_->key()) {
    if (bake_->done()) {  // that very bake has ended: its mesh goes in place now
      FinishBake(false);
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
  bake_ = std::make_unique<BackgroundBake>(std::move(verts), std::move(tris), settings, r.key,
                                           std::move(file), startSeconds);
  r.source = Source::Baking;
  r.seconds = Now() - startSeconds;
  return r;
}

bool NavWorld::FinishBake(bool wait) {
  if (!bake_ || (!wait && !bake_->done())) return false;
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

bool NavWorld::Install(NavMeshData data) {
  ClearMesh();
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
  MakeCrowd(std::max(kFirstCrowdCapacity, crowdCapacity_));
  ReattachAll();
  return true;
}

void NavWorld::Clear() {
  DropBake();
  ClearMesh();
}

void NavWorld::DropBake() {
  if (!bake_) return;
  bake_->Cancel();
  bake_.reset();  // waits for the tiles in progress
}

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

bool NavWorld::Nearest(const glm::vec3& p, const glm::vec3& halfExtents, unsigned int& ref,
                       glm::vec3& on) const {
  ref = 0;
  if (!query_) return false;
  float nearest[3];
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
  agents_[s->index] = agents_.back();
  agents_[s->index]->index = s->index;
  agents_.pop_back();
  delete s;
  a.slot_ = nullptr;
}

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
    return s.crowdIndex >= 0;
  }
  ApplyParams(s, true);
  if (a.updatePosition) t.SetPosition(on + Up(a.baseOffset));
  s.written = t.position();
  if (s.hasTarget && !SetDestination(s, s.target)) s.hasTarget = false;
  return true;
}

void NavWorld::Detach(AgentSlot& s) {
  if (crowd_ && s.crowdIndex >= 0) crowd_->removeAgent(s.crowdIndex);
  s.crowdIndex = -1;
}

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

bool NavWorld::SetDestination(AgentSlot& s, const glm::vec3& target) {
  if (!crowd_ || s.crowdIndex < 0) return false;
  unsigned int ref;
  glm::vec3 on;
  if (!Nearest(target, kDestinationReach, ref, on)) return false;
  const unsigned char state = crowd_->getAgent(s.crowdIndex)->targetState;
  const bool valid = s.hasTarget && state == DT_CROWDAGENT_TARGET_VALID;
  // The same end again (a behaviour that repeats its order every pass): the path stands.
  if (valid && glm::length(on - s.target) < kSameTargetSlack) return true;
  if (!crowd_->requestMoveTarget(s.crowdIndex, ref, &on.x)) return false;
  s.stillSteps = 0;
  s.replanning = valid || (s.replanning && s.hasTarget && Waiting(state));
  s.hasTarget = true;
  s.target = on;
  return true;
}

void NavWorld::ResetPath(AgentSlot& s) {
  s.stillSteps = 0;  // the step first cuts its corridor down to where it stands
  s.hasTarget = false;
  s.replanning = false;
  if (crowd_ && s.crowdIndex >= 0) crowd_->resetMoveTarget(s.crowdIndex);
}

bool NavWorld::Warp(AgentSlot& s, const glm::vec3& position) {
  Detach(s);
  s.agent->transform().SetPosition(position);
  return Attach(s);
}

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
  if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) return std::numeric_limits<float>::infinity();
  // Along the corners the crowd keeps (its next few); beyond the last, straight on to the end.
  float d = 0;
  const float* from = ag->npos;
  for (int i = 0; i < ag->ncorners; ++i) {
    d += Distance(from, &ag->cornerVerts[i * 3]);
    from = &ag->cornerVerts[i * 3];
  }
  const bool ended = ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END);
  if (!ended) d += Distance(from, ag->targetPos);
  return d;
}

glm::vec3 NavWorld::Velocity(const AgentSlot& s) const {
  if (!crowd_ || s.crowdIndex < 0) return glm::vec3(0.0f);
  const float* v = crowd_->getAgent(s.crowdIndex)->vel;
  return {v[0], v[1], v[2]};
}

// ---- the frame -------------------------------------------------------------------------------

void NavWorld::Step(float dt, bool rest) {
  if (!crowd_ || dt <= 0) return;
  SyncStage();
  RestStage(dt, rest);
  // With every agent resting long enough for the path queue to have run dry (a query left by an
  // agent that dropped its path runs to its end, then is let go), the step has nothing to do.
  int attached = 0;
  for (const AgentSlot* s : agents_) attached += s->crowdIndex >= 0;
  quietSteps_ = resting_ == attached ? quietSteps_ + 1 : 0;
  if (quietSteps_ <= kDrainSteps) crowd_->update(dt, nullptr);
  for (AgentSlot* s : agents_) {
    if (s->crowdIndex < 0 || s->resting) continue;
    const dtCrowdAgent* ag = crowd_->getAgent(s->crowdIndex);
    s->stillSteps = Still(ag->vel) && Still(ag->nvel) && Still(ag->dvel) ? s->stillSteps + 1 : 0;
  }
  WriteBackStage(dt);
}

// Objects moved by code re-attach where they were put; changed tuning reaches the crowd.
void NavWorld::SyncStage() {
  for (size_t i = 0; i < agents_.size(); ++i) {
    AgentSlot& s = *agents_[i];
    if (s.crowdIndex < 0) continue;
    if (s.agent->updatePosition &&
        glm::length(s.agent->transform().position() - s.written) > kMovedSlack) {
      Detach(s);
      Attach(s);
      continue;
    }
    ApplyParams(s, false);
  }
}

// Which agents sit out this crowd step. The crowd moves an agent without a path that stands still
// only when another agent touches it (the crowd pushes overlapping agents apart) or when it avoids
// one that moves within its collisionQueryRange; otherwise its step changes nothing. Such an
// agent rests: its crowd state is set to invalid, which every stage of the step skips, while it
// stays in the crowd's grid, so the others still see it and steer round it. An idle agent near
// a waking one wakes too (it may be pushed this step), so the test spreads through a packed group.
// Two resting agents cannot come to touch, so with no agent moving and none newly idle, every
// idle agent rests without a look at the others.
void NavWorld::RestStage(float dt, bool rest) {
  probes_.clear();
  bool look = false, anyIdle = false;
  for (AgentSlot* s : agents_) {
    if (s->crowdIndex < 0) continue;
    const dtCrowdAgent* ag = crowd_->getAgent(s->crowdIndex);
    const bool walking = ag->state == DT_CROWDAGENT_STATE_WALKING || s->resting;
    RestProbe p;
    p.slot = s;
    p.x = ag->npos[0];
    p.z = ag->npos[2];
    p.radius = ag->params.radius;
    p.range = ag->params.collisionQueryRange;
    p.step = ag->params.maxSpeed * dt + ag->params.maxAcceleration * dt * dt;
    p.idle = rest && walking && s->stillSteps >= kStillSteps && (Idle(*s, *ag) || Held(*s, *ag));
    p.awake = !p.idle;
    look = look || !p.idle || !s->resting;
    anyIdle = anyIdle || p.idle;
    probes_.push_back(p);
  }
  if (anyIdle && look) WakeNear();  // with none idle, there is no one to keep resting
  if (anyIdle) WakeForTopology(dt);
  resting_ = 0;
  for (const RestProbe& p : probes_) {
    AgentSlot& s = *p.slot;
    dtCrowdAgent* ag = crowd_->getEditableAgent(s.crowdIndex);
    if (s.resting == p.awake)  // leaves alone the states the crowd set itself (off-mesh links)
      ag->state = p.awake ? DT_CROWDAGENT_STATE_WALKING : DT_CROWDAGENT_STATE_INVALID;
    s.resting = !p.awake;
    if (s.resting) {
      // The clocks the step advances for a standing agent.
      ag->targetReplanTime += dt;
      if (Topology(*ag)) ag->topologyOptTime += dt;
      ++resting_;
    }
  }
}

// No path, standing still: the step leaves it where it is.
bool NavWorld::Idle(const AgentSlot& s, const dtCrowdAgent& ag) {
  return !s.hasTarget && ag.targetState == DT_CROWDAGENT_TARGET_NONE;
}

// Held at speed 0 on a path (a soldier at its post) that the crowd will not plan again: its end
// is the target's polygon, or far enough that the crowd does not look at it.
bool NavWorld::Held(const AgentSlot& s, const dtCrowdAgent& ag) {
  return s.hasTarget && !s.replanning && ag.targetState == DT_CROWDAGENT_TARGET_VALID &&
         ag.params.maxSpeed == 0 &&
         (ag.corridor.getLastPoly() == ag.targetRef || ag.corridor.getPathCount() >= kReplanLookahead);
}

// Whether the step's path-start search counts this agent (its clock runs).
bool NavWorld::Topology(const dtCrowdAgent& ag) {
  return (ag.params.updateFlags & DT_CROWD_OPTIMIZE_TOPO) && ag.targetState != DT_CROWDAGENT_TARGET_NONE &&
         ag.targetState != DT_CROWDAGENT_TARGET_VELOCITY;
}

// The step searches the path start of the one agent whose clock is furthest past the interval
// (the first, in crowd order, of equals). The resting agent that would be that one, were the
// awake ones out of the running, goes through this step, and a few more before it rests again.
void NavWorld::WakeForTopology(float dt) {
  RestProbe* top = nullptr;
  float best = -1;
  for (RestProbe& p : probes_) {
    if (p.awake) continue;
    const dtCrowdAgent* ag = crowd_->getAgent(p.slot->crowdIndex);
    if (!Topology(*ag)) continue;
    const float t = ag->topologyOptTime + dt;
    if (t >= kTopologyInterval &&
        (t > best || (t == best && p.slot->crowdIndex < top->slot->crowdIndex))) {
      best = t;
      top = &p;
    }
  }
  if (!top) return;
  top->awake = true;
  top->slot->stillSteps = 0;
}

// Wakes the idle probes that another agent may move this step (see RestStage), by a grid of
// cells no reach exceeds.
void NavWorld::WakeNear() {
  float widest = 0, cell = 1;
  for (const RestProbe& p : probes_) widest = std::max(widest, p.radius);
  // Reaches (B waking A): B moving, A avoids it within A's range and B may reach A this step;
  // B idle, only touching counts, plus what a push may move B this step.
  const auto reach = [widest](const RestProbe& a, const RestProbe& b, bool bIdle) {
    const float touch = a.radius + b.radius + kRestSlack;
    return bIdle ? touch + b.radius + widest + b.step
                 : std::max(a.range, touch + b.step + b.radius + widest) + kRestSlack;
  };
  for (const RestProbe& p : probes_) cell = std::max(cell, std::max(p.range, 0.f) + 2 * p.step);
  cell += 3 * widest + 2 * kRestSlack;
  const auto key = [](int64_t cx, int64_t cz) { return cz * (int64_t{1} << 32) + cx; };
  const auto cellOf = [cell](float v) { return static_cast<int64_t>(std::floor(v / cell)); };
  for (RestProbe& p : probes_) p.cell = key(cellOf(p.x), cellOf(p.z));
  std::sort(probes_.begin(), probes_.end(),
            [](const RestProbe& a, const RestProbe& b) { return a.cell < b.cell; });
  // Calls f(index) for every probe in the 3 x 3 cells around p.
  const auto around = [&](const RestProbe& p, auto&& f) {
    const int64_t cx = cellOf(p.x), cz = cellOf(p.z);
    for (int64_t z = cz - 1; z <= cz + 1; ++z) {
      auto it = std::lower_bound(probes_.begin(), probes_.end(), key(cx - 1, z),
                                 [](const RestProbe& q, int64_t k) { return q.cell < k; });
      for (; it != probes_.end() && it->cell <= key(cx + 1, z); ++it)
        f(static_cast<size_t>(it - probes_.begin()));
    }
  };
  const auto near = [](const RestProbe& a, const RestProbe& b, float r) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz < r * r;
  };
  woken_.clear();
  for (size_t i = 0; i < probes_.size(); ++i) {
    RestProbe& a = probes_[i];
    if (a.awake) continue;
    around(a, [&](size_t j) {
      const RestProbe& b = probes_[j];
      const float r = b.idle ? a.radius + b.radius + kRestSlack : reach(a, b, false);
      if (j != i && !a.awake && near(a, b, r)) a.awake = true;
    });
    if (a.awake) woken_.push_back(i);
  }
  while (!woken_.empty()) {  // idle agents next to woken ones may be pushed by them
    const RestProbe b = probes_[woken_.back()];
    woken_.pop_back();
    around(b, [&](size_t j) {
      RestProbe& a = probes_[j];
      if (!a.awake && near(a, b, reach(a, b, true))) {
        a.awake = true;
        woken_.push_back(j);
      }
    });
  }
}

// Agents move and turn their objects; a path whose end is reached is done.
void NavWorld::WriteBackStage(float dt) {
  for (AgentSlot* s : agents_) {
    if (s->crowdIndex < 0) continue;
    NavMeshAgent& a = *s->agent;
    Transform& t = a.transform();
    const dtCrowdAgent* ag = crowd_->getAgent(s->crowdIndex);
    const glm::vec3 at = glm::vec3(ag->npos[0], ag->npos[1], ag->npos[2]) + Up(a.baseOffset);
    const bool put = s->resting && (!a.updatePosition || at == s->written);  // still where it was
    // Position and heading in one write, so the object's subtree is marked once a frame.
    const glm::vec3 flat(ag->vel[0], 0, ag->vel[2]);
    const bool turn = a.updateRotation && glm::length(flat) > kTurnSpeed;
    const glm::quat heading =
        turn ? RotateTowards(t.rotation(), LookRotation(flat), a.angularSpeed * dt) : t.rotation();
    if (a.updatePosition && !put) {
      t.SetPositionAndRotation(at, heading);
      s->written = t.position();
    } else if (turn) {
      t.SetRotation(heading);
    }
    if (s->hasTarget && ag->targetState == DT_CROWDAGENT_TARGET_VALID && ag->ncorners > 0 &&
        (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END) &&
        RemainingDistance(*s) <= std::max(a.stoppingDistance, kArriveSlack))
      ResetPath(*s);
  }
}

// ---- queries ---------------------------------------------------------------------------------

bool NavWorld::SamplePosition(const glm::vec3& point, float maxDistance, NavMeshHit* hit) const {
  if (!(maxDistance > 0)) return false;
  unsigned int ref;
  glm::vec3 on;
  if (!Nearest(point, glm::vec3(maxDistance), ref, on)) return false;
  const float d = glm::length(on - point);
  if (d > maxDistance) return false;
  if (hit) *hit = NavMeshHit{on, d};
  return true;
}

bool NavWorld::CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path) const {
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
  const bool partial = dtStatusDetail(found, DT_PARTIAL_RESULT) || polys[count - 1] != endRef;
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
std::optional<std::filesystem::path> g_cacheDir;
}  // namespace

NavSystem::NavSystem(World& world, int order)
    : world_(world), impl_(std::make_unique<detail::NavWorld>(world)), previous_(g_current) {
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
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "ironshift" / "navmesh";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".cache" / "ironshift" / "navmesh";
  return std::filesystem::temp_directory_path() / "ironshift-navmesh";
}

}  // namespace iron

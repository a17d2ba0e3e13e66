// engine/nav/nav_frame.cpp — the crowd's step each frame: agents read from their objects, the
// resting agents left out of Detour's step (and woken when anything comes near), and the
// agents' new positions written back to their objects.
#include <DetourCrowd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/nav/nav_internal.h"

namespace iron {
namespace detail {

namespace {
constexpr float kArriveSlack = 0.05f;    // [m] nearer than this to its end, a path is done
constexpr float kMovedSlack = 1e-3f;     // [m] an object further than this from where its agent
                                         // put it was moved by code
constexpr float kTurnSpeed = 0.1f;       // [m/s] slower agents keep their facing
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

bool Still(const float* v) {
  return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

glm::vec3 Up(float y) {
  return {0, y, 0};
}
}  // namespace

void NavWorld::Step(float dt, bool rest) {
  if (!crowd_ || dt <= 0) return;
  SyncStage();
  RestStage(dt, rest);
  // With every agent resting long enough for the path queue to have run dry (a query left by an
  // agent that dropped its path runs to its end, then is let go), the step has nothing to do.
  const int attached = static_cast<int>(probes_.size());  // the rest stage's one probe an agent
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

}  // namespace detail
}  // namespace iron

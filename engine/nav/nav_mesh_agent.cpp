/*
 * Passes what game code asks of an agent on to the NavWorld of the current NavSystem, and
 * registers the agent's fields and operations. OnEnable has that world make the slot which ties
 * the agent to the crowd, OnDisable gives it back, and the calls in between need both slot and
 * world. Without either they report no path, zero distance or zero velocity.
 */
#include "engine/nav/nav_mesh_agent.h"

#include <limits>

#include "engine/nav/nav_internal.h"

namespace iron {

NavMeshAgent::~NavMeshAgent() = default;

// With no NavSystem for this world nothing happens here; the NavSystem constructor takes in agents
// that are already enabled.
void NavMeshAgent::OnEnable() {
  if (auto* w = detail::NavWorldOf(*this)) w->AddAgent(*this);
}

void NavMeshAgent::OnDisable() {
  if (auto* w = detail::NavWorldOf(*this)) w->RemoveAgent(*this);
}

void NavMeshAgent::OnStart() {
  if (moveOnStart) SetDestination(destination);
}

// The field keeps the target even when the request is refused, so it is no proof of where the
// agent is heading.
bool NavMeshAgent::SetDestination(const glm::vec3& target) {
  destination = target;
  auto* w = detail::NavWorldOf(*this);
  return slot_ && w && w->SetDestination(*slot_, target);
}

void NavMeshAgent::SetStopped(bool stopped) {
  stopped_ = stopped;
  if (auto* w = detail::NavWorldOf(*this); w && slot_) w->ApplyParams(*slot_, false);
}

void NavMeshAgent::ResetPath() {
  if (auto* w = detail::NavWorldOf(*this); w && slot_) w->ResetPath(*slot_);
}

// An agent without a slot is still moved, but gets false because it is on no mesh.
bool NavMeshAgent::Warp(const glm::vec3& position) {
  auto* w = detail::NavWorldOf(*this);
  if (!slot_ || !w) {
    transform().SetPosition(position);
    return false;
  }
  return w->Warp(*slot_, position);
}

bool NavMeshAgent::isOnNavMesh() const {
  return slot_ && slot_->crowdIndex >= 0;
}

bool NavMeshAgent::hasPath() const {
  auto* w = detail::NavWorldOf(*this);
  return slot_ && w && w->HasPath(*slot_);
}

bool NavMeshAgent::pathPending() const {
  auto* w = detail::NavWorldOf(*this);
  return slot_ && w && w->PathPending(*slot_);
}

float NavMeshAgent::remainingDistance() const {
  auto* w = detail::NavWorldOf(*this);
  return slot_ && w ? w->RemainingDistance(*slot_) : 0.0f;
}

glm::vec3 NavMeshAgent::velocity() const {
  auto* w = detail::NavWorldOf(*this);
  return slot_ && w ? w->Velocity(*slot_) : glm::vec3(0.0f);
}

IRON_REGISTER(NavMeshAgent) {
  t.Field<&NavMeshAgent::speed>("speed");
  t.Field<&NavMeshAgent::angularSpeed>("angularSpeed");
  t.Field<&NavMeshAgent::acceleration>("acceleration");
  t.Field<&NavMeshAgent::stoppingDistance>("stoppingDistance");
  t.Field<&NavMeshAgent::radius>("radius");
  t.Field<&NavMeshAgent::height>("height");
  t.Field<&NavMeshAgent::baseOffset>("baseOffset");
  t.Field<&NavMeshAgent::obstacleAvoidance>("obstacleAvoidance");
  t.Field<&NavMeshAgent::updatePosition>("updatePosition");
  t.Field<&NavMeshAgent::updateRotation>("updateRotation");
  t.Field<&NavMeshAgent::destination>("destination");
  t.Field<&NavMeshAgent::moveOnStart>("moveOnStart");
  t.Op<&NavMeshAgent::Stop>("Stop");
  t.Op<&NavMeshAgent::Resume>("Resume");
  t.Op<&NavMeshAgent::ResetPath>("ResetPath");
}

}  // namespace iron

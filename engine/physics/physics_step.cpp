// engine/physics/physics_step.cpp — the fixed step of the physics world, stage by stage (see
// physics_system.h): sync what code changed, step Bullet, write poses back, report entries.
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/physics_system.h"

namespace iron::detail {

// ---- the fixed step --------------------------------------------------------------------------

void PhysicsWorld::Step(float dt) {
  if (dt <= 0) return;
  lastDt_ = dt;
  SyncStage();
  DriveWheels(dt);
  world_->stepSimulation(dt, 0, dt);
  ++poseEpoch_;
  WriteBackStage();
  EventStage();
}

// 1. Shapes and settings changed by fields, and transforms moved by code since the last step.
// Only colliders that changed are looked at again: those whose fields were written (the queue)
// and those whose transform moved (a version compare; nothing else is read of a still one).
void PhysicsWorld::SyncStage() {
  for (size_t i = 0; i < changed_.size(); ++i) {  // a refresh may queue no more, but be safe
    ColliderSlot* s = changed_[i];
    s->queued = false;
    RefreshCollider(*s);
  }
  changed_.clear();
  for (size_t i = 0; i < colliders_.size(); ++i) {
    ColliderSlot& s = *colliders_[i];
    const uint32_t version = s.xform->version();
    if (version == s.syncedVersion) continue;
    s.syncedVersion = version;
    RefreshCollider(s);  // a moved object may have been scaled
    if (s.proxy && !s.proxy->body && version != s.proxy->seenVersion) PlaceSingle(*s.proxy);
  }
  for (size_t i = 0; i < bodies_.size(); ++i) {
    BodySlot& b = *bodies_[i];
    if (!(ReadSettings(*b.rb) == b.applied)) ApplyBodySettings(b);
    Transform& t = b.rb->transform();
    if (b.hasMove) {
      b.hasMove = false;
      t.SetPositionAndRotation(b.movePosition, b.moveRotation);
    }
    if (t.version() == b.proxy->seenVersion) continue;
    // The object moved by code: its children moved with it, or on their own (an animated part).
    const glm::vec3 P = t.position();
    const glm::quat invQ = glm::inverse(t.rotation());
    bool childMoved = false;
    for (ColliderSlot* c : b.proxy->children) {
      const Transform& ct = c->collider->transform();
      if (ct.version() == c->seenVersion) continue;
      c->seenVersion = ct.version();
      const glm::vec3 lp = invQ * (ct.TransformPoint(c->applied.center) - P);
      const glm::quat lq = glm::normalize(invQ * ct.rotation());
      if (!SamePose(lp, lq, c->localPos, c->localRot)) childMoved = true;
    }
    if (childMoved)
      RebuildCompound(*b.proxy);
    else
      TeleportBody(b, false);
  }
}

// Wheel tuning and driving values are read every step, so a driver may write them any time.
void PhysicsWorld::DriveWheels(float dt) {
  for (BodySlot* b : bodies_) {
    Proxy& p = *b->proxy;
    if (!p.vehicle) continue;
    const float mass = b->applied.mass;  // Bullet's suspension values are per kilogram
    for (WheelSlot* w : p.wheels) {
      const WheelCollider& wc = *w->wheel;
      btWheelInfo& info = p.vehicle->getWheelInfo(w->index);
      const float radius = std::max(wc.radius, kMinHalfSize);
      const float travel = std::max(wc.suspensionDistance, 0.0f);
      info.m_chassisConnectionPointCS = ConnectionPoint(p, wc);
      info.m_wheelsRadius = radius;
      info.m_suspensionRestLength1 = travel;
      info.m_maxSuspensionTravelCm = travel * 100.0f;
      info.m_suspensionStiffness = std::max(wc.suspensionSpring, 0.0f) / mass;
      info.m_wheelsDampingCompression = std::max(wc.suspensionDamper, 0.0f) / mass;
      info.m_wheelsDampingRelaxation = std::max(wc.suspensionDamper, 0.0f) / mass;
      info.m_maxSuspensionForce = std::max(wc.maxSuspensionForce, 0.0f);
      info.m_frictionSlip = std::max(wc.frictionSlip, 0.0f);
      info.m_rollInfluence = std::clamp(wc.rollInfluence, 0.0f, 1.0f);
      p.vehicle->applyEngineForce(wc.motorTorque / radius, w->index);
      // Bullet's brake is the largest rolling impulse per step [N·s].
      p.vehicle->setBrake(std::max(wc.brakeTorque, 0.0f) / radius * dt, w->index);
      p.vehicle->setSteeringValue(glm::radians(wc.steerAngle), w->index);
    }
  }
}

// 3. Dynamic bodies that moved hand their pose to their transforms; what rides on them follows.
void PhysicsWorld::WriteBackStage() {
  for (BodySlot* b : bodies_) {
    if (b->applied.isKinematic) continue;
    auto* body = static_cast<btRigidBody*>(b->proxy->object);
    if (!body->isActive()) continue;
    const btTransform& wt = body->getWorldTransform();
    const glm::quat Q = glm::normalize(ToGlm(wt.getRotation()));
    Transform& t = b->rb->transform();
    t.SetPositionAndRotation(ToGlm(wt.getOrigin()) - Q * b->comOffset, Q);
    b->proxy->seenVersion = t.version();
    for (ColliderSlot* c : b->proxy->children) c->seenVersion = c->collider->transform().version();
  }
  if (followersStale_) {
    followers_.clear();
    for (ColliderSlot* s : colliders_)
      if (s->proxy && s->proxy->follows) followers_.push_back(s);
    followersStale_ = false;
  }
  for (ColliderSlot* s : followers_)
    if (s->collider->transform().version() != s->proxy->seenVersion) PlaceSingle(*s->proxy);
}

bool PhysicsWorld::WasTouching(const Collider* a, const Collider* b) const {
  if (a > b) std::swap(a, b);
  const Pair key{const_cast<Collider*>(a), const_cast<Collider*>(b), false};
  return std::binary_search(touching_.begin(), touching_.end(), key);
}

// 4. Pairs touching now that were not at the last step are entries.
void PhysicsWorld::EventStage() {
  touchingNext_.clear();
  const int manifolds = dispatcher_->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const Proxy* p0 = ProxyOf(m->getBody0());
    const Proxy* p1 = ProxyOf(m->getBody1());
    if (!p0 || !p1) continue;
    const bool trigger = p0->isTrigger || p1->isTrigger;
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      Collider* a = ColliderOf(m->getBody0(), pt.m_index0);
      Collider* b = ColliderOf(m->getBody1(), pt.m_index1);
      if (!a || !b || a == b) continue;
      // A trigger is entered on real overlap; once inside, a near-miss point keeps it inside.
      if (trigger && pt.getDistance() > 0 && !WasTouching(a, b)) continue;
      if (a > b) std::swap(a, b);
      touchingNext_.push_back({a, b, trigger});
    }
  }
  std::sort(touchingNext_.begin(), touchingNext_.end());
  touchingNext_.erase(std::unique(touchingNext_.begin(), touchingNext_.end()), touchingNext_.end());
  std::vector<Pair> entered;
  std::set_difference(touchingNext_.begin(), touchingNext_.end(), touching_.begin(),
                      touching_.end(), std::back_inserter(entered));
  std::swap(touching_, touchingNext_);
  if (!entered.empty()) Deliver(entered);
}

namespace {
// Every component of the collider's object, and of the object of the body it moves with.
// `targets`: an empty list to fill (kept by the caller from one entry to the next).
void Notify(Collider& self, Collider& other, bool trigger, std::vector<Component*>& targets) {
  self.gameObject().GetComponents(targets);
  Rigidbody* rb = self.attachedRigidbody();
  if (rb && &rb->gameObject() != &self.gameObject()) rb->gameObject().GetComponents(targets);
  for (Component* c : targets) {
    if (!c->gameObject().activeInHierarchy()) continue;
    if (trigger)
      c->OnTriggerEnter(other);
    else
      c->OnCollisionEnter(other);
  }
}
}  // namespace

// Trigger entries first, then contacts. A handler may switch colliders off or destroy objects:
// a collider that left the physics world meanwhile gets nothing more.
// The list of components to tell is taken out of notifyScratch_ for the delivery and put back
// after, so entries allocate nothing once it has grown (a delivery inside a handler, should one
// ever come, starts a list of its own).
void PhysicsWorld::Deliver(const std::vector<Pair>& entered) {
  std::vector<Component*> targets = std::move(notifyScratch_);
  for (bool triggers : {true, false})
    for (const Pair& e : entered) {
      if (e.trigger != triggers) continue;
      if (!e.a->slot_ || !e.b->slot_) continue;
      targets.clear();
      Notify(*e.a, *e.b, e.trigger, targets);
      if (!e.a->slot_ || !e.b->slot_) continue;
      targets.clear();
      Notify(*e.b, *e.a, e.trigger, targets);
    }
  targets.clear();
  notifyScratch_ = std::move(targets);
}

void PhysicsWorld::ForgetPairs(const Collider* c) {
  std::erase_if(touching_, [c](const Pair& p) { return p.a == c || p.b == c; });
}

}  // namespace iron::detail

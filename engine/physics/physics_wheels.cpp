// engine/physics/physics_wheels.cpp — wheel colliders: each body's raycast vehicle (made again
// when its wheel set changes), the wheels' ground rays, and where each wheel stands.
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
#include "engine/physics/shape_casts.h"

namespace iron::detail {

namespace {
// The wheels' ground rays: they skip their own chassis (and what rides on it) and triggers. The
// vehicle casts all its wheels' rays in one go within a step, from one chassis pose: the first of
// them gathers what lies around all four (one walk over the broadphase), and each ray is tested
// against those alone.
class VehicleRaycaster final : public btVehicleRaycaster {
 public:
  VehicleRaycaster(btDynamicsWorld* world, const btRigidBody* chassis, const uint64_t* epoch)
      : world_(world), chassis_(chassis), epoch_(epoch) {}
  void SetVehicle(const btRaycastVehicle* vehicle) { vehicle_ = vehicle; }

  void* castRay(const btVector3& from, const btVector3& to,
                btVehicleRaycasterResult& result) override {
    struct Ground final : btCollisionWorld::ClosestRayResultCallback {
      Ground(const btVector3& f, const btVector3& t, const btCollisionObject* c)
          : ClosestRayResultCallback(f, t), chassis(c) {}
      bool needsCollision(btBroadphaseProxy* bp) const override {
        const auto* o = static_cast<const btCollisionObject*>(bp->m_clientObject);
        if (o == chassis || !o->hasContactResponse()) return false;
        const Proxy* p = ProxyOf(o);
        const Proxy* self = ProxyOf(chassis);
        return !(p && self && p->rigidbody() && p->rigidbody() == self->rigidbody());
      }
      const btCollisionObject* chassis;
    } ground(from, to, chassis_);
    if (gatheredAt_ != *epoch_) GatherAround();
    if (Holds(from) && Holds(to))
      RayTestAmong(around_, from, to, ground);
    else
      RayTest(*world_, from, to, ground);
    if (!ground.hasHit()) return nullptr;
    result.m_hitPointInWorld = ground.m_hitPointWorld;
    result.m_hitNormalInWorld = ground.m_hitNormalWorld.normalized();
    result.m_distFraction = ground.m_closestHitFraction;
    return const_cast<btCollisionObject*>(ground.m_collisionObject);
  }

 private:
  // Every wheel's ray as the vehicle casts it this step: from its hard point down the
  // suspension's rest length and the wheel's radius.
  void GatherAround() {
    gatheredAt_ = *epoch_;
    around_.resize(0);
    if (!vehicle_ || vehicle_->getNumWheels() == 0) {
      min_ = btVector3(1, 1, 1);
      max_ = btVector3(-1, -1, -1);  // holds nothing
      return;
    }
    const btTransform& chassis = vehicle_->getChassisWorldTransform();
    min_ = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    max_ = -min_;
    for (int i = 0; i < vehicle_->getNumWheels(); ++i) {
      const btWheelInfo& w = vehicle_->getWheelInfo(i);
      const btVector3 source = chassis(w.m_chassisConnectionPointCS);
      const btVector3 target = source + chassis.getBasis() * w.m_wheelDirectionCS *
                                            (w.getSuspensionRestLength() + w.m_wheelsRadius);
      min_.setMin(source);
      min_.setMin(target);
      max_.setMax(source);
      max_.setMax(target);
    }
    const btVector3 slack(kSlack, kSlack, kSlack);
    min_ -= slack;
    max_ += slack;
    Gather(*world_, min_, max_, around_);
  }
  bool Holds(const btVector3& p) const {
    return p.x() >= min_.x() && p.y() >= min_.y() && p.z() >= min_.z() && p.x() <= max_.x() &&
           p.y() <= max_.y() && p.z() <= max_.z();
  }

  static constexpr btScalar kSlack = btScalar(0.01);  // [m] round the wheels' rays
  btDynamicsWorld* world_;
  const btRigidBody* chassis_;
  const uint64_t* epoch_;  // the world's pose epoch: a new one each step
  const btRaycastVehicle* vehicle_ = nullptr;
  uint64_t gatheredAt_ = 0;
  btVector3 min_{1, 1, 1}, max_{-1, -1, -1};
  btAlignedObjectArray<btBroadphaseProxy*> around_;
};

// ---- wheels ----------------------------------------------------------------------------------

}  // namespace

void PhysicsWorld::AddWheel(WheelCollider& w) {
  if (w.slot_) return;
  auto* s = new WheelSlot();
  s->wheel = &w;
  s->slotIndex = wheels_.size();
  wheels_.push_back(s);
  w.slot_ = s;
  AttachWheel(*s);
}

void PhysicsWorld::RemoveWheel(WheelCollider& w) {
  WheelSlot* s = w.slot_;
  if (!s) return;
  DetachWheel(*s);
  wheels_[s->slotIndex] = wheels_.back();
  wheels_[s->slotIndex]->slotIndex = s->slotIndex;
  wheels_.pop_back();
  delete s;
  w.slot_ = nullptr;
}

void PhysicsWorld::AttachWheel(WheelSlot& w) {
  Proxy* body = NearestBodyProxy(*w.wheel);
  if (!body) return;
  body->wheels.push_back(&w);
  w.body = body;
  RebuildVehicle(*body);
}

void PhysicsWorld::DetachWheel(WheelSlot& w) {
  Proxy* body = w.body;
  if (!body) return;
  std::erase(body->wheels, &w);
  w.body = nullptr;
  w.index = -1;
  RebuildVehicle(*body);
}

void PhysicsWorld::RehomeWheels(Transform& root) {
  std::vector<WheelCollider*> found;
  root.gameObject().GetComponentsInChildren(found);
  for (WheelCollider* wc : found) {
    WheelSlot* w = wc->slot_;
    if (!w || NearestBodyProxy(*wc) == w->body) continue;
    DetachWheel(*w);
    AttachWheel(*w);
  }
}

btVector3 PhysicsWorld::ConnectionPoint(const Proxy& body, const WheelCollider& w) const {
  const Transform& t = body.body->rb->transform();
  const glm::quat Q = t.rotation();
  const glm::vec3 origin = t.position() + Q * body.body->comOffset;
  return ToBt(glm::inverse(Q) * (w.transform().position() - origin));
}

// Bullet's vehicle cannot drop a wheel: any change of the wheel set makes a new vehicle.
void PhysicsWorld::RebuildVehicle(Proxy& p) {
  ++poseEpoch_;
  auto* chassis = static_cast<btRigidBody*>(p.object);
  if (p.vehicle) {
    if (p.inWorld) world_->removeVehicle(p.vehicle);
    delete p.vehicle;
    delete p.raycaster;
    p.vehicle = nullptr;
    p.raycaster = nullptr;
  }
  if (p.wheels.empty()) {
    if (!p.body->applied.isKinematic) chassis->forceActivationState(ACTIVE_TAG);
    return;
  }
  auto* raycaster = new VehicleRaycaster(world_, chassis, &poseEpoch_);
  p.raycaster = raycaster;
  btRaycastVehicle::btVehicleTuning tuning;
  p.vehicle = new btRaycastVehicle(tuning, chassis, p.raycaster);
  raycaster->SetVehicle(p.vehicle);
  // Y up, +Z forward, +X right; the axle (-X) makes positive spin roll the wheel toward +Z.
  p.vehicle->setCoordinateSystem(0, 1, 2);
  for (size_t i = 0; i < p.wheels.size(); ++i) {
    WheelSlot* w = p.wheels[i];
    w->index = static_cast<int>(i);
    btWheelInfo& info =
        p.vehicle->addWheel(ConnectionPoint(p, *w->wheel), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                            w->wheel->suspensionDistance, w->wheel->radius, tuning, i < 2);
    // Bullet leaves the ray's findings unset until the first step: a new wheel hangs at rest,
    // in the air, so its pose can be read before (and while the body is kinematic).
    info.m_raycastInfo.m_suspensionLength = info.getSuspensionRestLength();
    info.m_raycastInfo.m_isInContact = false;
    info.m_raycastInfo.m_groundObject = nullptr;
  }
  chassis->setActivationState(DISABLE_DEACTIVATION);
  if (p.inWorld && VehicleSteps(p)) world_->addVehicle(p.vehicle);
}

// Bullet's own wheel transform, worked out once per pose epoch: the hard point on the chassis
// pushed down the suspension, turned by the chassis, the steering (about the body's up axis) and
// the spin (about its right axis).
bool PhysicsWorld::WheelPose(WheelSlot& w, glm::vec3& pos, glm::quat& rot) const {
  if (!w.body || !w.body->vehicle || w.index < 0) return false;
  if (w.poseEpoch != poseEpoch_) {
    const btRaycastVehicle& vehicle = *w.body->vehicle;
    const btWheelInfo& info = vehicle.getWheelInfo(w.index);
    const btTransform& chassis = vehicle.getChassisWorldTransform();
    const btVector3 hardPoint = chassis(info.m_chassisConnectionPointCS);
    const btVector3 down = chassis.getBasis() * info.m_wheelDirectionCS;
    w.pose = ToGlm(hardPoint + down * info.m_raycastInfo.m_suspensionLength);
    btQuaternion q;
    chassis.getBasis().getRotation(q);
    w.poseRotation = glm::normalize(ToGlm(q) * glm::angleAxis(info.m_steering, glm::vec3(0, 1, 0)) *
                                    glm::angleAxis(info.m_rotation, glm::vec3(1, 0, 0)));
    w.poseEpoch = poseEpoch_;
  }
  pos = w.pose;
  rot = w.poseRotation;
  return true;
}

bool PhysicsWorld::WheelGrounded(const WheelSlot& w) const {
  if (!w.body || !w.body->vehicle || w.index < 0) return false;
  return w.body->vehicle->getWheelInfo(w.index).m_raycastInfo.m_isInContact;
}

float PhysicsWorld::WheelRpm(const WheelSlot& w) const {
  if (!w.body || !w.body->vehicle || w.index < 0 || lastDt_ <= 0) return 0;
  const float radiansPerStep = w.body->vehicle->getWheelInfo(w.index).m_deltaRotation;
  return radiansPerStep / lastDt_ * 60.0f / (2.0f * kPi);
}

}  // namespace iron::detail

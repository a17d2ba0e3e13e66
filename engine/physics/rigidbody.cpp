/*
 * Lets game code tune, push and query one simulated body, while the physics world owns the Bullet
 * object behind it. Enabling and disabling the component add it to and remove it from that world.
 * Setters store a value in the public fields first and then tell the world, so a setting made
 * while no world is present is kept. Motion calls look up the Bullet body afresh each time and act
 * on it directly, and with no body the getters fall back to zero or the transform. Pose moves are
 * instead left in the shared slot for the world to pick up.
 */
#include "engine/physics/rigidbody.h"

#include <btBulletDynamicsCommon.h>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_internal.h"

namespace iron {

using detail::ToBt;
using detail::ToGlm;

namespace {
// Null when there is no world or the world holds no body for this component, so callers must test
// the result. A non-null result is also what lets them read slot_ without a check of its own.
btRigidBody* BulletBody(const Rigidbody& rb) {
  auto* w = detail::WorldOf(rb);
  return w ? w->BodyOf(rb) : nullptr;
}

void Changed(Rigidbody& rb) {
  if (auto* w = detail::WorldOf(rb)) w->BodyChanged(rb);
}

// Turns a mode's vector into what Bullet takes: a force [N] for the continuous modes, an impulse
// [N·s] for the instant ones.
btVector3 LinearAmount(const glm::vec3& v, ForceMode mode, float mass) {
  switch (mode) {
    case ForceMode::Acceleration:
    case ForceMode::VelocityChange:
      // Bullet divides by mass again, which cancels this factor: 3 m/s² on a 2 kg body becomes 6
      // N, and 6 N on 2 kg gives 3 m/s².
      return ToBt(v * mass);
    case ForceMode::Force:
    case ForceMode::Impulse:
      break;
  }
  return ToBt(v);
}

bool Instant(ForceMode mode) {
  return mode == ForceMode::Impulse || mode == ForceMode::VelocityChange;
}
}  // namespace

Rigidbody::~Rigidbody() = default;

void Rigidbody::OnEnable() {
  if (auto* w = detail::WorldOf(*this)) w->AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (auto* w = detail::WorldOf(*this)) w->RemoveBody(*this);
}

// ---- settings --------------------------------------------------------------------------------

void Rigidbody::SetMass(float kg) {
  // Written as a negated comparison so that NaN is refused along with zero and negatives; `kg <=
  // 0` would let NaN through.
  if (!(kg > 0)) {
    Log::Warning("'", gameObject().Path(), "': Rigidbody.mass of ", kg,
                 " refused: it must be above 0");
    return;
  }
  mass = kg;
  Changed(*this);
}

void Rigidbody::SetKinematic(bool on) {
  isKinematic = on;
  Changed(*this);
}

void Rigidbody::SetUseGravity(bool on) {
  useGravity = on;
  Changed(*this);
}

void Rigidbody::SetDrag(float linear, float angular) {
  drag = linear;
  angularDrag = angular;
  Changed(*this);
}

void Rigidbody::SetFreezeRotation(bool x, bool y, bool z) {
  freezeRotationX = x;
  freezeRotationY = y;
  freezeRotationZ = z;
  Changed(*this);
}

void Rigidbody::SetFreezePosition(bool x, bool y, bool z) {
  freezePositionX = x;
  freezePositionY = y;
  freezePositionZ = z;
  Changed(*this);
}

void Rigidbody::SetCenterOfMass(const glm::vec3& local) {
  customCenterOfMass = true;
  centerOfMass = local;
  Changed(*this);
}

void Rigidbody::ResetCenterOfMass() {
  // centerOfMass keeps its old value, which is ignored while the flag is false.
  customCenterOfMass = false;
  Changed(*this);
}

glm::vec3 Rigidbody::worldCenterOfMass() const {
  if (btRigidBody* b = BulletBody(*this)) return ToGlm(b->getCenterOfMassPosition());
  // Without a body no centre computed from colliders is at hand, so the object's origin stands in
  // unless a custom centre is set.
  return transform().TransformPoint(customCenterOfMass ? centerOfMass : glm::vec3(0.0f));
}

// ---- motion ----------------------------------------------------------------------------------

glm::vec3 Rigidbody::velocity() const {
  btRigidBody* b = BulletBody(*this);
  return b ? ToGlm(b->getLinearVelocity()) : glm::vec3(0.0f);
}

void Rigidbody::SetVelocity(const glm::vec3& v) {
  if (btRigidBody* b = BulletBody(*this)) {
    // Writing a velocity bypasses the factor Bullet applies to forces, so it is applied here: with
    // a factor of (1, 0, 1), a request of (2, 5, 0) becomes (2, 0, 0).
    b->setLinearVelocity(ToBt(v) * b->getLinearFactor());
    // A sleeping body is not integrated, so without waking it the new velocity would have no
    // effect.
    b->activate(true);
  }
}

glm::vec3 Rigidbody::angularVelocity() const {
  btRigidBody* b = BulletBody(*this);
  return b ? glm::degrees(ToGlm(b->getAngularVelocity())) : glm::vec3(0.0f);
}

void Rigidbody::SetAngularVelocity(const glm::vec3& degreesPerSecond) {
  if (btRigidBody* b = BulletBody(*this)) {
    b->setAngularVelocity(ToBt(glm::radians(degreesPerSecond)) * b->getAngularFactor());
    b->activate(true);
  }
}

glm::vec3 Rigidbody::position() const {
  btRigidBody* b = BulletBody(*this);
  if (!b) return transform().position();
  const btTransform& t = b->getWorldTransform();
  // Bullet's origin is the centre of mass, so the turned offset is taken off to reach the object's
  // origin. With an offset of (1, 0, 0), a quarter turn about z and a Bullet origin of (5, 0, 0),
  // the result is (5, -1, 0).
  return ToGlm(t.getOrigin()) - ToGlm(t.getRotation()) * slot_->comOffset;
}

glm::quat Rigidbody::rotation() const {
  btRigidBody* b = BulletBody(*this);
  return b ? glm::normalize(ToGlm(b->getWorldTransform().getRotation())) : transform().rotation();
}

void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
  btRigidBody* b = BulletBody(*this);
  if (!b || isKinematic) return;
  // Uses the mass last applied, not the public field, which may hold a direct write the world has
  // yet to pick up.
  const btVector3 f = LinearAmount(force, mode, slot_->applied.mass);
  if (Instant(mode))
    b->applyCentralImpulse(f);
  else
    b->applyCentralForce(f);
  b->activate(true);
}

void Rigidbody::AddForceAtPosition(const glm::vec3& force, const glm::vec3& worldPoint,
                                   ForceMode mode) {
  btRigidBody* b = BulletBody(*this);
  if (!b || isKinematic) return;
  const btVector3 f = LinearAmount(force, mode, slot_->applied.mass);
  // Bullet wants the point relative to the centre of mass, not in world coordinates. An arm of (2,
  // 0, 0) with a force of (0, 10, 0) also yields a torque of (0, 0, 20).
  const btVector3 arm = ToBt(worldPoint) - b->getCenterOfMassPosition();
  if (Instant(mode))
    b->applyImpulse(f, arm);
  else
    b->applyForce(f, arm);
  b->activate(true);
}

void Rigidbody::AddRelativeForce(const glm::vec3& localForce, ForceMode mode) {
  AddForce(transform().TransformDirection(localForce), mode);
}

void Rigidbody::AddTorque(const glm::vec3& torque, ForceMode mode) {
  btRigidBody* b = BulletBody(*this);
  if (!b || isKinematic) return;
  // LinearAmount cannot serve here: resistance to spin depends on the inertia tensor, not on mass
  // alone.
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(ToBt(torque));
      break;
    case ForceMode::Impulse:
      b->applyTorqueImpulse(ToBt(torque));
      break;
    // Mass-free modes change the spin directly [rad/s² or rad/s], through the frozen axes.
    case ForceMode::Acceleration:
      // Adds one step's worth of spin at once: 10 rad/s² with a last step of 0.02 s adds 0.2
      // rad/s.
      b->setAngularVelocity(b->getAngularVelocity() + ToBt(torque) * b->getAngularFactor() *
                                                          detail::WorldOf(*this)->lastStep());
      break;
    case ForceMode::VelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + ToBt(torque) * b->getAngularFactor());
      break;
  }
  b->activate(true);
}

void Rigidbody::MovePosition(const glm::vec3& p) {
  if (!slot_) {
    transform().SetPosition(p);
    return;
  }
  // One flag covers both halves of the pose. The first call fills the other half from the
  // transform, and a later call leaves it alone, so MoveRotation followed by MovePosition keeps
  // both targets.
  if (!slot_->hasMove) slot_->moveRotation = transform().rotation();
  slot_->hasMove = true;
  slot_->movePosition = p;
}

void Rigidbody::MoveRotation(const glm::quat& q) {
  if (!slot_) {
    transform().SetRotation(q);
    return;
  }
  if (!slot_->hasMove) slot_->movePosition = transform().position();
  slot_->hasMove = true;
  slot_->moveRotation = q;
}

bool Rigidbody::IsSleeping() const {
  btRigidBody* b = BulletBody(*this);
  return b && !b->isActive();
}

void Rigidbody::WakeUp() {
  if (btRigidBody* b = BulletBody(*this)) b->activate(true);
}

void Rigidbody::Sleep() {
  btRigidBody* b = BulletBody(*this);
  // Bullet ignores a plain state change on a body that has deactivation disabled, so going on
  // would stop its motion without putting it to sleep.
  if (!b || isKinematic || b->getActivationState() == DISABLE_DEACTIVATION) return;
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  b->setActivationState(ISLAND_SLEEPING);
}

IRON_REGISTER(Rigidbody) {
  // Fields are bound by member pointer, so writes made this way run no setter and no Changed call;
  // they rely on the pickup at the next fixed step.
  t.Field<&Rigidbody::mass>("mass");
  t.Field<&Rigidbody::drag>("drag");
  t.Field<&Rigidbody::angularDrag>("angularDrag");
  t.Field<&Rigidbody::useGravity>("useGravity");
  t.Field<&Rigidbody::isKinematic>("isKinematic");
  t.Field<&Rigidbody::freezePositionX>("freezePositionX");
  t.Field<&Rigidbody::freezePositionY>("freezePositionY");
  t.Field<&Rigidbody::freezePositionZ>("freezePositionZ");
  t.Field<&Rigidbody::freezeRotationX>("freezeRotationX");
  t.Field<&Rigidbody::freezeRotationY>("freezeRotationY");
  t.Field<&Rigidbody::freezeRotationZ>("freezeRotationZ");
  t.Field<&Rigidbody::customCenterOfMass>("customCenterOfMass");
  t.Field<&Rigidbody::centerOfMass>("centerOfMass");
  t.Op<&Rigidbody::WakeUp>("WakeUp");
  t.Op<&Rigidbody::Sleep>("Sleep");
}

}  // namespace iron

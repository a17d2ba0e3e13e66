/*
 * Links a wheel component to the vehicle simulated by the physics world. Enabling hands the
 * component to that world and disabling takes it out again. The queries go through slot_ and give
 * a neutral answer while it is null: the object's own pose, false, zero or no body. Pose, ground
 * contact and spin are asked of the world, while compression reads Bullet's wheel data directly.
 */
#include "engine/physics/wheel_collider.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_internal.h"

namespace iron {

WheelCollider::~WheelCollider() = default;

void WheelCollider::OnEnable() {
  if (auto* w = detail::WorldOf(*this)) w->AddWheel(*this);
}

void WheelCollider::OnDisable() {
  if (auto* w = detail::WorldOf(*this)) w->RemoveWheel(*this);
}

bool WheelCollider::GetWorldPose(glm::vec3& position, glm::quat& rotation) const {
  auto* w = detail::WorldOf(*this);
  // On failure both outputs are overwritten below, so callers get a usable pose even when this
  // returns false.
  if (slot_ && w && w->WheelPose(*slot_, position, rotation)) return true;
  position = transform().position();
  rotation = transform().rotation();
  return false;
}

bool WheelCollider::isGrounded() const {
  auto* w = detail::WorldOf(*this);
  return slot_ && w && w->WheelGrounded(*slot_);
}

float WheelCollider::rpm() const {
  auto* w = detail::WorldOf(*this);
  return slot_ && w ? w->WheelRpm(*slot_) : 0.0f;
}

float WheelCollider::compression() const {
  if (!slot_ || !slot_->body || !slot_->body->vehicle || slot_->index < 0) return 0.0f;
  const btWheelInfo& info = slot_->body->vehicle->getWheelInfo(slot_->index);
  if (!info.m_raycastInfo.m_isInContact || info.m_suspensionRestLength1 <= 0) return 0.0f;
  // A rest length of 0.3 with a current length of 0.24 gives 0.2. A spring stretched past its rest
  // length comes out negative and clamps to 0.
  const float pushed = (info.m_suspensionRestLength1 - info.m_raycastInfo.m_suspensionLength) /
                       info.m_suspensionRestLength1;
  return std::clamp(pushed, 0.0f, 1.0f);
}

Rigidbody* WheelCollider::attachedRigidbody() const {
  return slot_ && slot_->body ? slot_->body->body->rb : nullptr;
}

IRON_REGISTER(WheelCollider) {
  t.Field<&WheelCollider::radius>("radius");
  t.Field<&WheelCollider::suspensionDistance>("suspensionDistance");
  t.Field<&WheelCollider::suspensionSpring>("suspensionSpring");
  t.Field<&WheelCollider::suspensionDamper>("suspensionDamper");
  t.Field<&WheelCollider::maxSuspensionForce>("maxSuspensionForce");
  t.Field<&WheelCollider::frictionSlip>("frictionSlip");
  t.Field<&WheelCollider::rollInfluence>("rollInfluence");
  t.Field<&WheelCollider::motorTorque>("motorTorque");
  t.Field<&WheelCollider::brakeTorque>("brakeTorque");
  t.Field<&WheelCollider::steerAngle>("steerAngle");
}

}  // namespace iron

// engine/physics/wheel_collider.h — one wheel of a vehicle, on Bullet's raycast vehicle.
//
// Put a WheelCollider on an object under (or on) the vehicle's Rigidbody: the object's position is
// the top of the suspension; the wheel hangs below it along the body's down axis, at most
// suspensionDistance, and rolls about the body's right axis (+X). The first wheel of a body makes
// it a vehicle; the vehicle never falls asleep. While the body is kinematic the vehicle sits the
// step out (no ground rays, no tyre forces): the wheels ride along with the body as they last stood. The game sets motorTorque, brakeTorque and
// steerAngle (each fixed step reads them) and reads the wheel's world pose to place its model.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/component.h"

namespace iron {

class Rigidbody;
namespace detail {
struct WheelSlot;
class PhysicsWorld;
}  // namespace detail

class WheelCollider final : public Component {
  IRON_COMPONENT(WheelCollider)

 public:
  ~WheelCollider() override;

  // Tuning (scene values).
  float radius = 0.4f;                // [m]
  float suspensionDistance = 0.3f;    // [m] rest length of the suspension
  float suspensionSpring = 35000.0f;  // [N/m] per wheel
  float suspensionDamper = 4500.0f;   // [N·s/m] per wheel
  float maxSuspensionForce = 1e5f;    // [N]
  float frictionSlip = 10.5f;         // tyre grip (Bullet's friction slip; higher grips more)
  float rollInfluence = 0.1f;         // [0..1] how much side forces roll the body

  // Driving (set every frame or fixed step by the driver).
  float motorTorque = 0;  // [N·m] positive drives forward (+Z of the body)
  float brakeTorque = 0;  // [N·m] >= 0; ignored while motorTorque is not 0
  float steerAngle = 0;   // [deg] positive turns toward +X (right)

  // World pose of the wheel's centre with suspension travel, steering and spin. Without a
  // vehicle (no Rigidbody above, not in a physics world): the object's own pose. Returns
  // whether the pose came from a vehicle.
  bool GetWorldPose(glm::vec3& position, glm::quat& rotation) const;
  bool isGrounded() const;  // the suspension ray touched ground at the last step
  float rpm() const;        // [rev/min] spin rate at the last step
  // How far the suspension is pushed in at the last step: 0 hanging free (or in the air), 1 at
  // the top of its travel. Anti-roll bars read the difference across an axle.
  float compression() const;
  Rigidbody* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsWorld;
  detail::WheelSlot* slot_ = nullptr;
};

}  // namespace iron

// engine/physics/rigidbody.h — a body moved by the physics world.
//
// The colliders on its object and below it (up to another Rigidbody) are its shape. A dynamic
// body is stepped in the fixed step and writes its pose back to its transform; a kinematic one
// follows its transform (moved by code or by MovePosition) and pushes dynamic bodies out of its
// way. Moving a dynamic body's transform by code teleports the body at the next fixed step.
//
// Tuning fields may be set in scene files. At run time use the setters; a direct write to a field
// is picked up at the next fixed step. Velocities, forces and torques are world-space.
// Angular values are in degrees, as everywhere in the public API.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/component.h"

namespace iron {

namespace detail {
struct BodySlot;
class PhysicsWorld;
}  // namespace detail

// How AddForce and its kin read their vector.
enum class ForceMode {
  Force,           // [N] continuous, applied over the next fixed step
  Impulse,         // [N·s] at once
  Acceleration,    // [m/s²] continuous, mass ignored
  VelocityChange,  // [m/s] at once, mass ignored
};

class Rigidbody final : public Component {
  IRON_COMPONENT(Rigidbody)

 public:
  ~Rigidbody() override;

  float mass = 1.0f;          // [kg] (0, 1e9]
  float drag = 0.0f;          // linear damping [0..1] fraction of velocity lost per second
  float angularDrag = 0.05f;  // angular damping [0..1]
  bool useGravity = true;
  bool isKinematic = false;
  bool freezePositionX = false, freezePositionY = false, freezePositionZ = false;  // world axes
  bool freezeRotationX = false, freezeRotationY = false, freezeRotationZ = false;  // world axes
  // When true, centerOfMass replaces the centre of mass computed from the colliders.
  bool customCenterOfMass = false;
  glm::vec3 centerOfMass{0.0f};  // [m] local to the object (used when customCenterOfMass)

  // ---- settings ----
  void SetMass(float kg);
  void SetKinematic(bool on);
  void SetUseGravity(bool on);
  void SetDrag(float linear, float angular);
  void SetFreezeRotation(bool x, bool y, bool z);
  void SetFreezePosition(bool x, bool y, bool z);
  // Replaces (does not offset) the computed centre of mass [m, object-local].
  void SetCenterOfMass(const glm::vec3& local);
  // Back to the centre of mass computed from the colliders (volume-weighted).
  void ResetCenterOfMass();
  glm::vec3 worldCenterOfMass() const;  // [m]

  // ---- motion ----
  glm::vec3 velocity() const;  // [m/s]
  void SetVelocity(const glm::vec3& v);
  glm::vec3 angularVelocity() const;  // [deg/s] about world axes
  void SetAngularVelocity(const glm::vec3& degreesPerSecond);
  glm::vec3 position() const;  // [m] the object's origin as the body sees it
  glm::quat rotation() const;

  void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(const glm::vec3& force, const glm::vec3& worldPoint,
                          ForceMode mode = ForceMode::Force);
  void AddRelativeForce(const glm::vec3& localForce, ForceMode mode = ForceMode::Force);
  void AddTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);  // [N·m] or [N·m·s]

  // Kinematic bodies: move there during the next fixed step (pushing dynamic bodies). On a
  // dynamic body they teleport.
  void MovePosition(const glm::vec3& p);
  void MoveRotation(const glm::quat& q);

  bool IsSleeping() const;
  void WakeUp();
  void Sleep();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::PhysicsWorld;
  detail::BodySlot* slot_ = nullptr;
};

}  // namespace iron

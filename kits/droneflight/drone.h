// kits/droneflight/drone.h — Drone, a hovering craft: it holds its height on its own, climbs and
// descends on request, flies forward, back and sideways relative to its heading, yaws, and tilts
// into its motion.
//
// Goes in: SetInput(forward, strafe, yaw, lift), each in [-1..1], written by a binder
// (DroneStickInput) or by game code; the values hold until the next SetInput.
// Comes out: the object's pose and the velocity of its Rigidbody, each fixed step. Depends on
// engine/core and engine/physics.
//
// The body: a dynamic Rigidbody on the same object (no gravity, rotations frozen) whose colliders
// are the craft. The drone sets the body's velocity every fixed step and the physics world keeps
// it out of buildings, so a wall or a tower simply stops it. Without a Rigidbody the drone moves
// its transform itself and passes through everything (editor previews, tests of the flight
// model alone).
//
// Limits: the craft stays inside the height band [minAltitude, maxAltitude] (world y) and, when
// boundsMax > boundsMin on both axes, inside that rectangle of the ground (x, z); it is steered
// back at `returnRate` when placed outside. No allocation per step, no physics queries.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/component.h"

namespace iron {
class Rigidbody;
}

namespace droneflight {

class Drone : public iron::Component {
  IRON_COMPONENT(Drone)

 public:
  // ---- Tuning ------------------------------------------------------------------------------
  float forwardSpeed = 24.0f;      // [m/s] at full forward stick
  float reverseSpeed = 12.0f;      // [m/s] at full back stick
  float strafeSpeed = 14.0f;       // [m/s] sideways at full strafe
  float acceleration = 16.0f;      // [m/s²] horizontal change of velocity toward the wanted one
  float climbSpeed = 10.0f;        // [m/s] at full lift (up or down)
  float verticalAcceleration = 24.0f;  // [m/s²]
  float holdRate = 3.0f;           // [1/s] how firmly it returns to the height it holds
  float yawRate = 100.0f;          // [deg/s] at full yaw input
  float yawResponse = 6.0f;        // [1/s] how fast the turn rate follows the input
  float maxTilt = 16.0f;           // [deg] pitch / roll at full speed
  float bankPerTurn = 10.0f;       // [deg] extra roll at full turn rate
  float tiltResponse = 5.0f;       // [1/s] how fast the tilt follows the motion
  float minAltitude = 3.0f;        // [m] world y, lowest
  float maxAltitude = 140.0f;      // [m] world y, highest
  glm::vec2 boundsMin{0.0f};       // [m] (x, z) corner of the allowed ground rectangle
  glm::vec2 boundsMax{0.0f};       // [m] (x, z) other corner; not larger than boundsMin: no bounds
  float returnRate = 2.0f;         // [1/s] steering back inside when outside the limits

  // ---- State (read by cameras, HUDs and scenarios) ----------------------------------------
  float yaw = 0.0f;           // [deg] heading about the vertical; 0 looks along +Z
  float holdAltitude = 0.0f;  // [m] world y the drone keeps when no lift is asked
  glm::vec3 velocity{0.0f};   // [m/s] world, as set last step

  // Input, each clamped to [-1..1]: forward (+) / back, strafe right (+) / left, yaw right (+) /
  // left, lift up (+) / down.
  void SetInput(float forward, float strafe, float yawInput, float lift);
  glm::vec3 headingForward() const;  // unit, horizontal
  // Pitch and roll it shows now [deg] (x pitch, nose down positive; y roll, right side up positive).
  glm::vec2 tilt() const { return tilt_; }

  void OnEnable() override;   // takes over the pose it is given: heading, height to hold, at rest
  void OnFixedUpdate() override;

 private:
  void Turn(float dt);
  glm::vec3 WantedVelocity() const;
  void KeepInside(glm::vec3& v, const glm::vec3& p);
  void Tilt(float dt);
  glm::vec4 input_{0.0f};  // forward, strafe, yaw, lift
  float turnRate_ = 0.0f;  // [deg/s]
  glm::vec2 tilt_{0.0f};
  iron::Rigidbody* body_ = nullptr;
};

}  // namespace droneflight

// Why the drone sets velocities instead of pushing with forces: the craft should answer the
// stick the same way whatever it weighs and whatever the step, and hold still in the air with no
// input. A velocity eased by a fixed acceleration gives that, while the physics world's contacts
// still stop it at walls (the velocity into a wall is cancelled each step by the contact).

// kits/vehicles/car_driver.h — CarDriver, one car on four physics wheels (the engine's
// WheelColliders on Bullet's raycast vehicle), driven by plain inputs.
//
// Who drives it: anything that calls Move() — the player's stick binder, the traffic system, an
// armed vehicle's brain. Inputs are held until the next Move(); every fixed step turns them into
// wheel torques and steering angles, so a caller may call Move() in a frame step or a fixed step.
//
//   Move(steering, accel, footbrake, handbrake)
//     steering   [-1..1]  negative left, positive right
//     accel      [-1..1]  only the positive part counts: throttle
//     footbrake  [-1..1]  only the negative part counts: brake, and reverse at a standstill
//     handbrake  [0..1]   locks the rear wheels
//   So one stick axis fed to both accel and footbrake drives forward when pushed up and brakes,
//   then reverses, when pulled down. Out-of-range values are clamped; NaN counts as 0.
//
// What it does each fixed step, in order (FixedStep):
//   1. read the body: forward speed [m/s], how upright it is;
//   2. steer: the front wheels turn toward steering × the steer limit, which narrows from
//      maxSteerAngle at rest to highSpeedSteerAngle at topSpeed, at steerRate;
//   3. drive: throttle gives motorTorque × the torque curve (full up to torqueFadeStart of top
//      speed, fading to torqueAtTopSpeed at topSpeed, none above); the brake input brakes all
//      four wheels while the car rolls forward faster than standstillSpeed, otherwise it drives
//      backward up to reverseTopSpeed; throttle while rolling backward brakes first; with
//      neither, coastBrakeTorque slows the car to a stop;
//   4. hand brake on the rear wheels (entries 2 and 3);
//   5. anti-roll: on each axle a force pushes down the less compressed side and lifts the other
//      (antiRoll × compression difference), so the car leans little and does not trip on kerbs;
//   6. downforce: downforce × speed² pressed along the body's down axis while any wheel is on the
//      ground;
//   7. righting: a car whose up axis has been more than uprightAngle from the world's up for
//      rightingDelay seconds of game time, while nearly still, is lifted rightingLift and set
//      back on its wheels facing where it faced.
// Crashes: the body's collider hits walls through Bullet (it cannot pass through them); on the
// first touch of a static collider the driver gives back `bounce` of the speed the wall took, so
// the car rebounds instead of sticking. Every frame (late step) each wheel model takes the world
// pose of its physics wheel (suspension travel, steering and spin).
//
// Wheels: exactly four, in this order: 0 front-left, 1 front-right, 2 rear-left, 3 rear-right.
// Steering goes to 0 and 1, the hand brake to 2 and 3. Found at creation, first match wins:
//   a. the `wheels` field, when the scene sets it;
//   b. a CarWheelSource on the same object (an armed vehicle's component that owns the wheels);
//   c. the WheelColliders below the object, in hierarchy order.
// With anything other than four wheels the driver logs one line naming the object and does
// nothing (the car stands); the game keeps running.
//
// Wheel models: `wheelModels` when set, else the descendants named by `wheelModelNames` (the car
// model's "WheelFL" ... nodes). Missing models are skipped.
//
// How an armed vehicle joins traffic: give its object a Rigidbody, four WheelColliders, a
// component deriving from CarWheelSource that returns them (front-left, front-right, rear-left,
// rear-right), and a CarDriver after it. Then hand the object to TrafficSystem::Adopt (traffic.h):
// the traffic steers it along the lanes through its CarDriver like every civilian car, and never
// recycles it (it belongs to the level). The vehicle's own components aim and fire; they must not
// call Move() while the traffic drives it.
//
// Cost: a handful of vector operations and four wheel writes per fixed step; no allocation after
// creation (bench/vehicles: the driver's step and a car's share of the world step).
// Depends on engine/core and engine/physics.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace vehicles {

// Implemented by a component that owns a car's four physics wheels and hands them to the driver.
class CarWheelSource {
 public:
  virtual ~CarWheelSource() = default;
  // Front-left, front-right, rear-left, rear-right.
  virtual const std::vector<iron::Ref<iron::WheelCollider>>& DriverWheels() const = 0;
};

class CarDriver : public iron::Component {
  IRON_COMPONENT(CarDriver)

 public:
  static constexpr int kWheelCount = 4;

  // ---- parts (scene) ----
  std::vector<iron::Ref<iron::WheelCollider>> wheels;  // FL, FR, RL, RR; see "Wheels" above
  std::vector<iron::Ref<iron::Transform>> wheelModels;  // one per wheel, same order; optional
  std::vector<std::string> wheelModelNames{"WheelFL", "WheelFR", "WheelRL", "WheelRR"};

  // ---- engine and brakes ----
  float motorTorque = 2600.0f;      // [N·m] all driven wheels together at full throttle [>= 0]
  float topSpeed = 28.0f;           // [m/s] no drive above it [> 0]
  float torqueFadeStart = 0.5f;     // [0..1] of topSpeed: full torque below it
  float torqueAtTopSpeed = 0.25f;   // [0..1] of motorTorque left at topSpeed
  float reverseTorque = 1500.0f;    // [N·m] all driven wheels together, backward [>= 0]
  float reverseTopSpeed = 8.0f;     // [m/s] [> 0]
  float brakeTorque = 1100.0f;      // [N·m] per wheel at full brake [>= 0]
  float handbrakeTorque = 4000.0f;  // [N·m] per rear wheel at full hand brake [>= 0]
  float standstillSpeed = 1.0f;     // [m/s] slower than this, the brake input reverses [> 0]
  float coastBrakeTorque = 200.0f;  // [N·m] per wheel with neither throttle nor brake: rolling
                                    // resistance and engine braking, so a released car stops
  bool driveFront = true;           // front wheels driven
  bool driveRear = true;            // rear wheels driven

  // ---- steering ----
  float maxSteerAngle = 34.0f;        // [deg] at rest [0..60]
  float highSpeedSteerAngle = 9.0f;   // [deg] at topSpeed [0..maxSteerAngle]
  float steerRate = 160.0f;           // [deg/s] how fast the wheels turn to the wanted angle

  // ---- stability and crashes ----
  float antiRoll = 9000.0f;       // [N] per unit of compression difference on an axle [>= 0]
  float downforce = 2.5f;         // [N·s²/m²] times speed² [>= 0]
  float bounce = 0.3f;            // [0..1] share of the speed a wall took that it gives back
  float minBounceSpeed = 3.0f;    // [m/s] smaller knocks do not bounce
  float uprightAngle = 60.0f;     // [deg] tilted more than this counts as on its side or roof
  float rightingDelay = 2.0f;     // [s] of game time on side or roof before it rights itself
  float rightingSpeed = 2.0f;     // [m/s] it only rights itself when slower than this
  float rightingLift = 1.2f;      // [m] lifted by this when set back on its wheels

  // ---- read-outs (reflected for scenarios; written by the driver) ----
  float speed = 0;             // [m/s] along the body's forward axis (negative: backward)
  float steerAngle = 0;        // [deg] of the front wheels now
  bool reversing = false;      // driving backward under the brake input
  bool grounded = false;       // any wheel on the ground at the last step
  float tippedTime = 0;        // [s] on side or roof so far
  int32_t rightings = 0;       // times it set itself back on its wheels
  int32_t bounces = 0;         // wall bounces so far

  // Plain inputs, held until the next call (see the header comment).
  void Move(float steering, float accel, float footbrake, float handbrake);
  // Lets go of every input (no throttle, no brake, wheels straight).
  void Release();
  float steeringInput() const { return steerIn_; }
  float throttleInput() const { return throttleIn_; }
  float brakeInput() const { return brakeIn_; }

  // Four wheels found (see "Wheels").
  bool ready() const { return ready_; }
  iron::Rigidbody* body() const { return body_; }
  iron::WheelCollider* wheel(int i) const { return ready_ ? wheels_[i] : nullptr; }
  // Places the car at a pose at rest (velocities cleared): for spawning and recycling.
  void PlaceAt(const glm::vec3& position, const glm::quat& rotation);
  // The steer limit at a forward speed [m/s]: narrows from maxSteerAngle to highSpeedSteerAngle.
  float SteerLimit(float forwardSpeed) const;
  // Share of motorTorque available at a forward speed [m/s], [0..1].
  float TorqueShare(float forwardSpeed) const;

  void OnCreate() override;
  void OnStart() override;
  void OnEnable() override;
  void OnFixedUpdate() override;
  void OnLateUpdate() override;
  void OnCollisionEnter(iron::Component& other) override;

 private:
  void FindWheels();
  void FindModels();
  void Steer(float dt);
  void Drive();
  void AntiRoll();
  void Downforce();
  void Righting(float dt, float upDot);

  std::array<iron::WheelCollider*, kWheelCount> wheels_{};
  std::array<iron::Transform*, kWheelCount> models_{};
  iron::Rigidbody* body_ = nullptr;
  bool ready_ = false;
  bool modelsFound_ = false;
  float steerIn_ = 0, throttleIn_ = 0, brakeIn_ = 0, handbrakeIn_ = 0;
  glm::vec3 velocityBeforeStep_{0.0f};
};

}  // namespace vehicles

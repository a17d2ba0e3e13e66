// kits/creature/creature.h — Creature, the controller of a winged beast: on the ground it walks
// and runs; it takes off, flies (hovers, glides, climbs with wing beats, dives, banks into its
// turns) and lands; its animator follows what it does.
//
// Goes in: SetMove(direction, run) — the wanted horizontal direction in world space (length up to
//          1: how hard) — SetLift(-1..1) in flight (climb + / dive -), TakeOff(), Land(),
//          ToggleFlight(); written by a binder (CreatureInput) or game code, held until changed.
// Comes out: the object's pose and its Rigidbody's velocity each fixed step; the animator's
//          parameters "Mode" (int, see CreatureMode), "Speed" (ground: 0 idle, 0.5 walk, 1 run)
//          and "Flap" (flight: 0 glide ... 1 wing beats).
// Depends on engine/core, engine/physics (one ray down per step to find the ground) and
// engine/anim.
//
// The body: a dynamic Rigidbody on the same object (no gravity, rotations frozen; the creature
// brings its own weight and sets the velocity), so buildings stop it in every mode. Its origin is
// at its feet. Placed in the air (more than `airborneHeight` above the ground) it starts flying,
// hovering where it is; on the ground it starts standing.
//
// Modes (one function each, changed only in SetMode):
//   Ground     walks toward the wanted direction at walkSpeed, runs at runSpeed when asked or when
//              the stick is pushed past runThreshold; turns toward where it goes; falls when the
//              ground drops away; TakeOff() leaves.
//   TakingOff  `takeOffTime` of climbing at takeOffSpeed, then Flying.
//   Flying     no input: hovers; forward: glides at flySpeed; lift up: climbs with wing beats;
//              lift down: dives, faster forward; banks by its turn rate; descending onto the
//              ground, or Land(), brings it down to Landing.
//   Landing    comes down to the ground, slows to a stand; after `landTime` on the ground: Ground.
// Limits: world height at most maxAltitude; the ground rectangle boundsMin..boundsMax (x, z)
// when boundsMax > boundsMin. No allocation per step.
#pragma once

#include <cstdint>

#include <vector>

#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/physics/physics.h"

namespace iron {
class Rigidbody;
class Animator;
}  // namespace iron

namespace creature {

enum class CreatureMode : int32_t { Ground = 0, TakingOff = 1, Flying = 2, Landing = 3 };

class Creature : public iron::Component {
  IRON_COMPONENT(Creature)

 public:
  // ---- Tuning: on the ground ---------------------------------------------------------------
  float walkSpeed = 4.5f;            // [m/s]
  float runSpeed = 12.0f;            // [m/s]
  float runThreshold = 0.85f;        // [0..1] stick push that breaks into a run
  float groundAcceleration = 24.0f;  // [m/s²]
  float groundTurnRate = 270.0f;     // [deg/s]
  float gravity = 25.0f;             // [m/s²] falling when the ground drops away
  // ---- Tuning: in the air ------------------------------------------------------------------
  float takeOffTime = 0.9f;          // [s]
  float takeOffSpeed = 8.0f;         // [m/s] upward while taking off
  float flySpeed = 20.0f;            // [m/s] gliding at full stick
  float diveBoost = 1.4f;            // forward speed factor at full dive
  float flyAcceleration = 12.0f;     // [m/s²]
  float climbSpeed = 8.0f;           // [m/s] at full lift
  float diveSpeed = 16.0f;           // [m/s] down at full dive
  float flyTurnRate = 110.0f;        // [deg/s] largest turn rate in flight
  float maxBank = 35.0f;             // [deg] roll at the largest turn rate
  float maxPitch = 20.0f;            // [deg] nose up climbing, down diving
  float poseResponse = 5.0f;         // [1/s] how fast bank and pitch follow
  float landTime = 0.6f;             // [s] on the ground before walking again
  float landSpeed = 7.0f;            // [m/s] coming down when Land() was asked
  float airborneHeight = 1.5f;       // [m] above the ground counts as in the air
  float maxAltitude = 140.0f;        // [m] world y
  glm::vec2 boundsMin{0.0f};         // [m] (x, z)
  glm::vec2 boundsMax{0.0f};         // [m] (x, z); not larger than boundsMin: no bounds

  // ---- State -------------------------------------------------------------------------------
  CreatureMode mode = CreatureMode::Ground;
  float yaw = 0.0f;                  // [deg] heading
  glm::vec3 velocity{0.0f};          // [m/s] world, as set last step
  float groundHeight = 0.0f;         // [m] world y of the ground below, last found
  bool grounded = false;             // feet on the ground

  void SetMove(const glm::vec2& direction, bool run);  // world (x, z), length clamped to 1
  void SetLift(float lift);                             // [-1..1]
  void TakeOff();       // operation "TakeOff": from the ground
  void Land();          // operation "Land": from flight
  void ToggleFlight();  // operation "ToggleFlight"
  glm::vec3 headingForward() const;
  float modeTime() const { return modeTime_; }  // [s] in the current mode

  void OnEnable() override;
  void OnFixedUpdate() override;

 private:
  void SetMode(CreatureMode m);
  void FindGround();
  void GroundStep(float dt);
  void TakeOffStep(float dt);
  void FlyStep(float dt);
  void LandStep(float dt);
  void TurnToward(const glm::vec2& dir, float rate, float dt);
  void KeepInside(glm::vec3& v, const glm::vec3& p) const;
  void Pose(float dt);
  void Animate();

  glm::vec2 move_{0.0f};
  bool run_ = false;
  float lift_ = 0.0f;
  bool wantTakeOff_ = false, wantLand_ = false;
  float modeTime_ = 0.0f;
  float turnRate_ = 0.0f;       // [deg/s] this step
  glm::vec2 pose_{0.0f};        // pitch, roll [deg]
  float flap_ = 1.0f;
  iron::Rigidbody* body_ = nullptr;
  iron::Animator* animator_ = nullptr;
  std::vector<iron::RaycastHit> hits_;  // kept between steps: no allocation once grown
};

}  // namespace creature

IRON_ENUM(creature::CreatureMode, {"Ground", 0}, {"TakingOff", 1}, {"Flying", 2}, {"Landing", 3});

// game/player/third_person_character.h — ThirdPersonCharacter, the robot on foot.
//
// A physics-driven, animation-driven walker. The robot's dynamic rigid body carries it; while it
// stands on the ground the animator's root motion sets its horizontal speed (so the feet plant
// where the clips put them), an extra turn steers it toward the order, a short ray down decides
// whether it stands, and a jump is a vertical kick. It feeds the animator the parameters that
// blend idle, walk, run, turn, crouch and the airborne poses, plays the footstep, take-off and
// landing sounds, and ends an armed jump with the landing smash: a burst, a sound and 500 damage
// to every "Enemy" collider within 20 m.
//
// Goes in: one Move(order, crouch, jump) per physics step from ThirdPersonUserControl, the
// animator's root motion, OnJumpPress, `isjumppressed`. Comes out: body velocity and facing,
// animator parameters and playback speed, "ApplyDamage" messages, sounds, the landing burst.
// Needs on its object: Rigidbody (dynamic), CapsuleCollider, Animator (controller with float
// "Forward", "Turn", "Jump", "JumpLeg", bool "Crouch", "OnGround" and a layer-0 state "Grounded").
// Depends on engine/core, engine/physics, engine/anim, engine/audio, engine/render (particles)
// and the level controller's start points (game/level) for the fall-out-of-the-world rescue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/world.h"

namespace iron {
class Animator;
class AudioSource;
class CapsuleCollider;
class Collider;
class ParticleSystem;
class Rigidbody;
}  // namespace iron

namespace Robot {

// Sends "ApplyDamage" `amount` once to every collider tagged "Enemy" that overlaps the sphere
// (centre [m], radius [m]); `scratch` holds the overlap list between calls (no allocation once
// grown). Both of the robot's area attacks go through it.
void DamageEnemiesAround(const glm::vec3& centre, float radius, int32_t amount,
                         std::vector<iron::Collider*>& scratch);

class ThirdPersonCharacter : public iron::Component {
  IRON_COMPONENT(ThirdPersonCharacter)

 public:
  // ---- Tuning (scene may override) --------------------------------------------------------------
  float m_MovingTurnSpeed = 360;       // turn factor at full forward amount (x rad x s = deg)
  float m_StationaryTurnSpeed = 180;   // turn factor standing
  float m_JumpPower = 12;              // [m/s] vertical speed given at take-off
  float m_GravityMultiplier = 2;       // [x gravity] while airborne
  float m_RunCycleLegOffset = 0.2f;    // [0..1] run-cycle phase offset for the jump leg
  float m_MoveSpeedMultiplier = 1;     // scale of root-motion speed on the ground
  float m_AnimSpeedMultiplier = 1;     // animator playback speed while moving on the ground
  float m_GroundCheckDistance = 0.1f;  // [m] ground ray length from 0.2 m above the feet

  // ---- Parts and state ---------------------------------------------------------------------------
  iron::Ref<iron::Rigidbody> m_Rigidbody;  // found at start
  iron::Ref<iron::Animator> m_Animator;    // found at start
  bool m_IsGrounded = false;               // ground contact as of the last ground check
  float m_OrigGroundCheckDistance = 0.1f;  // [m] copied at start
  static constexpr float k_Half = 0.5f;    // crouch and head-room factor
  float m_TurnAmount = 0;                  // [rad] from the facing to the order, -pi..pi
  float m_ForwardAmount = 0;               // [-1..1] the order along the facing
  glm::vec3 m_GroundNormal{0, 1, 0};       // world; up when airborne
  float m_CapsuleHeight = 2;               // [m] standing height, copied at start
  glm::vec3 m_CapsuleCenter{0, 1, 0};      // [m] standing centre, copied at start
  iron::Ref<iron::CapsuleCollider> m_Capsule;  // found at start
  bool m_Crouching = false;
  bool isjumppressed = false;              // armed: the next landing smashes

  // ---- Scene -----------------------------------------------------------------------------------------
  iron::Ref<iron::AudioSource> footsteps;  // footstep, take-off and landing sounds
  std::string footstep;                    // clip names (content/sounds)
  std::string jumpsound;                   // the landing smash
  std::string jumpAir;                     // the take-off
  iron::Ref<iron::ParticleSystem> jumpEffect;  // the landing burst

  // ---- Safety nets (not the game's fields; see the end of this file) ----------------------------------
  float fallLimit = -40;  // [m] world y; a robot below it goes back to its level's start point

  // ---- The game's constants ----------------------------------------------------------------------
  static constexpr float kRayLift = 0.2f;           // [m] the ground ray starts this far above the feet
  static constexpr float kTakeOffRay = 0.5f;        // [m] ground ray right after a take-off
  static constexpr float kRisingRay = 0.01f;        // [m] ground ray while rising
  static constexpr float kRisingSpeed = 0.1f;       // [m/s] vertical speed above which it rises
  static constexpr float kDampTime = 0.1f;          // [s] Forward and Turn damping
  static constexpr float kLandingSmashRadius = 20;  // [m]
  static constexpr int32_t kSmashDamage = 500;      // [hp] per enemy collider

  // ---- Operations -----------------------------------------------------------------------------------
  // One locomotion step: `move` a world-space order (length capped at 1), crouch and jump held.
  void Move(glm::vec3 move, bool crouch, bool jump);
  void OnJumpPress();      // plays jumpAir once on footsteps
  void ExplosionDamage();  // 500 to every "Enemy" collider within 20 m, once per collider
  iron::Routine iswalkingplaying();  // one footstep, ends a frame later

  void OnStart() override;
  void OnRootMotion(const glm::vec3& deltaPosition, const glm::quat& deltaRotation) override;

  // Helpers the steps share; public for tests and the benchmark.
  bool HeadRoomBlocked() const;  // the head-room sphere cast hits something
  int32_t landingSmashes = 0;    // landing smashes fired so far (scenarios read it)
  int32_t rescues = 0;           // times put back on the start point after falling out

 private:
  void GroundCheck();
  void HandleGroundedMovement(bool crouch, bool jump);
  void HandleAirborneMovement();
  void ScaleCapsuleForCrouching(bool crouch);
  void PreventStandingInLowHeadroom();
  void UpdateAnimator(const glm::vec3& move);
  void SetRootMotion(bool on);
  void RescueIfFallen();
  bool started_ = false;
  glm::vec3 startPosition_{0};  // where the robot stood at its start step: the level's start point
  glm::quat startRotation_{1, 0, 0, 0};
  std::vector<iron::Collider*> overlap_;  // kept: no allocation per smash once grown
};

}  // namespace Robot

// Where this is more careful than the plain rule, on purpose:
//  - An order with a NaN or infinite component is dropped (treated as no order): a single bad
//    value would otherwise spread into the body's pose and never leave it.
//  - A step of zero frame time turns nothing and damps nothing (the damped parameters would
//    divide by it).
//  - The slope projection uses the ground normal in the robot's own frame, the frame the order
//    is in by then; mixing a local order with a world normal tilts the order wrongly as soon
//    as the robot faces anything but north on a slope.
//  - The ground ray ignores trigger volumes: a pickup is not ground.
//  - The airborne ray is shortened only while the body rises faster than kRisingSpeed, not at
//    a vertical speed of 0: a body that comes to rest on the ground with no vertical speed left
//    (the physics world zeroes it) would otherwise never find the ground again.
//  - A robot that falls below `fallLimit` (off the edge of the city) is put back on its level's
//    start point, standing still, instead of falling for ever.

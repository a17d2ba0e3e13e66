// game/player/third_person_user_control.h — ThirdPersonUserControl, the robot's on-foot controls.
//
// Turns the stick into camera-relative movement orders for ThirdPersonCharacter (stick up: away
// from the camera, whatever way the robot faces), and runs the robot's two panel attacks: the
// jump, whose button then rests about nine seconds under a whole-second countdown (9 ... 1, then
// empty), and the ground smash, an animated slam that sends 500 damage to every "Enemy" collider
// within 50 m at the moment of impact.
//
// Goes in: the stick (`fixedJoystick`), the virtual "Jump" and "Crouch" buttons (C or the on-screen
// CROUCH held), Space (the jump button's handler), the JUMP and SMASH buttons (JumpBtnHandler,
// ThorGroundHit), the smash clip's events (Smash, EndOfThorHit), JumpPressedFlyingCar. Comes out:
// Move orders, the jump button's interactable flag and countdown label, the animator bool
// "jumpAttack", the smash effect, "ApplyDamage" messages.
// Sits on the robot form beside ThirdPersonCharacter and the robot's Animator. Depends on
// engine/core, engine/input, engine/ui, engine/physics, engine/render (the main camera).
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/world.h"
#include "game/player/free_look_cam.h"

namespace iron {
class Collider;
namespace ui {
class Button;
class Joystick;
class Text;
}  // namespace ui
}  // namespace iron

namespace Robot {

class ThirdPersonCharacter;

class ThirdPersonUserControl : public iron::Component {
  IRON_COMPONENT(ThirdPersonUserControl)

 public:
  // ---- Fields, in the game's declared order ---------------------------------------------------
  iron::Ref<ThirdPersonCharacter> m_Character;  // found at start on the same object
  iron::Ref<iron::Transform> m_Cam;             // the main camera's pose, found at start; may be absent
  glm::vec3 m_CamForward{0, 0, 1};              // camera forward on the ground plane (unit)
  glm::vec3 m_Move{0};                          // last world-space order
  bool m_Jump = false;                          // a jump waits for the next physics step
  iron::Ref<iron::ui::Joystick> fixedJoystick;  // scene: the movement stick
  int32_t speed = 50;                           // scene: order length = deflection x step x speed
  float h = 0, v = 0;                           // last scaled stick values
  float jumpTimer = kJumpTimerStart;            // [s] jump cooldown counter; 10 at rest
  bool IsThorHit = false;                       // the ground smash runs: no movement orders
  iron::Ref<ThirdPersonCharacter> thirdPersoncharacter;  // same as m_Character; used by the jump
  iron::RoutineHandle jumproutine;              // the jump cooldown routine last started
  iron::Ref<iron::ui::Button> jump;             // scene: the jump button
  iron::Ref<iron::ui::Text> jumpcounter;        // scene: its countdown label
  iron::Template hitEffect;                     // scene: spawned at the smash impact
  iron::Ref<iron::Transform> hitEffectPos;      // scene: where

  // ---- The game's constants ----------------------------------------------------------------------
  static constexpr float kJumpTimerStart = 10;  // [s]
  static constexpr float kJumpTimerEnd = 1;     // [s] the cooldown ends when the timer reaches it
  static constexpr float kSmashRadius = 50;     // [m]
  static constexpr int32_t kSmashDamage = 500;  // [hp] per enemy collider
  static constexpr const char* kNoCameraWarning =
      "Warning: no main camera found. Third person character needs a Camera tagged \"MainCamera\", "
      "for camera-relative controls.";

  // ---- Operations -----------------------------------------------------------------------------------
  void JumpBtnHandler();        // the jump button (and Space): jump and start the cooldown
  iron::Routine MissileEnableTimer();  // the jump cooldown, one step per frame (the game's name)
  void ThorGroundHit();         // the smash button: starts the smash when standing
  void Smash();                 // smash clip, at impact: effect and area damage
  void EndOfThorHit();          // smash clip, at its end: movement resumes
  void ExplosionDamage();       // 500 to every "Enemy" collider within 50 m, once per collider
  void JumpPressedFlyingCar();  // arms the landing smash without jumping

  void OnStart() override;
  void OnUpdate() override;
  void OnFixedUpdate() override;
  void OnDisable() override;

  // The order for one step from the stick values (each -1..1), the step length and the camera
  // pose (null: world axes). Public for tests.
  glm::vec3 Order(float stickX, float stickY, float dt, const iron::Transform* cam);
  // The same along the orbit camera's stick heading `yaw` [deg] (FreeLookCam::moveYaw).
  glm::vec3 OrderAlong(float stickX, float stickY, float dt, float yaw);

 private:
  iron::Ref<FreeLookCam> rig_;  // the orbit rig of the main camera, when it has one
  std::vector<iron::Collider*> overlap_;  // kept: no allocation per smash once grown
};

}  // namespace Robot

// Where this is more careful than the plain rule, on purpose:
//  - The countdown label never shows "0": the step that takes the timer below 1 still reads 1.
//  - A second jump while the cooldown runs (Space cannot see that the button is resting) is
//    refused, so two countdowns never run at once.
//  - A camera looking straight down keeps the last ground direction instead of normalising a
//    zero vector.
//  - Deactivation also ends a smash that was running: the animator starts over when its object
//    goes inactive, so the clip's EndOfThorHit would never come and the robot would stay frozen.

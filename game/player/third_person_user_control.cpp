// game/player/third_person_user_control.cpp — see third_person_user_control.h.
#include "game/player/third_person_user_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/anim/animator.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "game/player/third_person_character.h"

namespace Robot {

// The rig is optional: a main camera with no FreeLookCam above it leaves rig_ empty, and
// OnFixedUpdate then takes the heading from m_Cam. With no main camera both stay unset and the
// stick works along the world axes.
void ThirdPersonUserControl::OnStart() {
  thirdPersoncharacter = gameObject().GetComponent<ThirdPersonCharacter>();
  if (iron::Camera* cam = iron::Camera::main()) {
    m_Cam = &cam->transform();
    rig_ = cam->gameObject().GetComponentInParent<FreeLookCam>();
  }
  else
    iron::Log::Warning(kNoCameraWarning);
  m_Character = gameObject().GetComponent<ThirdPersonCharacter>();
}

void ThirdPersonUserControl::OnUpdate() {
  // Space is the jump button's key: it goes through the button's handler (and its cooldown).
  if (iron::Input::GetKeyDown("Space")) {
    // With no button assigned the key goes straight to the handler, whose own countdown check
    // still refuses a second jump.
    if (!jump || jump->interactable) JumpBtnHandler();
    // The frame's input ends here even when the press was refused, so a "Jump" binding that shares
    // the key cannot set m_Jump in that frame and get round the cooldown.
    return;
  }
  // A pending jump is never lost between frames; the next physics step takes it.
  if (!m_Jump) m_Jump = iron::Input::GetButtonDown("Jump");
}

// Scaling by the step makes the order a distance per step: full deflection at dt 0.02 and speed 50
// gives 1 * 0.02 * 50 = 1. h and v keep the scaled values of the last call.
glm::vec3 ThirdPersonUserControl::Order(float stickX, float stickY, float dt, const iron::Transform* cam) {
  h = stickX * dt * float(speed);
  v = stickY * dt * float(speed);
  if (!cam) return v * glm::vec3(0, 0, 1) + h * glm::vec3(1, 0, 0);
  glm::vec3 forward = cam->forward();
  // Flattening and then normalising keeps the camera's pitch from shortening the order: a forward
  // of (0, -0.8, 0.6) becomes (0, 0, 1).
  forward.y = 0;
  // Straight down there is no ground direction: keep the last one.
  if (glm::length(forward) > 1e-4f) m_CamForward = glm::normalize(forward);
  return v * m_CamForward + h * cam->right();
}

// Yaw 0 gives forward +z and right +x, the same axes Order uses without a camera; yaw 90 gives
// forward +x and right -z. Sine and cosine always form a unit vector, so no check for a vanishing
// direction is needed here.
glm::vec3 ThirdPersonUserControl::OrderAlong(float stickX, float stickY, float dt, float yaw) {
  h = stickX * dt * float(speed);
  v = stickY * dt * float(speed);
  const float r = glm::radians(yaw);
  m_CamForward = glm::vec3(std::sin(r), 0, std::cos(r));
  const glm::vec3 right(std::cos(r), 0, -std::sin(r));
  return v * m_CamForward + h * right;
}

void ThirdPersonUserControl::OnFixedUpdate() {
  const float dt = iron::Time::deltaTime();
  const float sx = fixedJoystick ? fixedJoystick->Horizontal() : iron::Input::GetAxis("Horizontal");
  const float sy = fixedJoystick ? fixedJoystick->Vertical() : iron::Input::GetAxis("Vertical");
  // The virtual "Crouch" button: key C, the pad's B, or the on-screen CROUCH held down.
  const bool crouch = iron::Input::GetButton("Crouch");
  // Tested again on each step, so control passes to the camera's own pose as soon as the rig's
  // object is inactive.
  const bool orbit = rig_ && rig_->gameObject().activeInHierarchy();
  const glm::vec3 move = orbit ? OrderAlong(sx, sy, dt, rig_->moveYaw) : Order(sx, sy, dt, m_Cam.get());
  m_Move = move;
  // m_Move is stored before this test, so during a smash it still shows the stick's order although
  // the character receives none.
  if (!IsThorHit && m_Character) m_Character->Move(move, crouch, m_Jump);
  // Also when the order was held back: a jump asked for during the smash is dropped.
  m_Jump = false;
}

// ---- the jump -------------------------------------------------------------------------------------

void ThirdPersonUserControl::JumpBtnHandler() {
  if (!thirdPersoncharacter || !isActiveAndEnabled()) return;
  if (jumproutine) return;  // one countdown at a time
  jumproutine = StartRoutine(MissileEnableTimer());
  // The handler only leaves the request; the next OnFixedUpdate hands it to Move. The cooldown has
  // been started by then, even if a running smash drops the jump.
  m_Jump = true;
  thirdPersoncharacter->isjumppressed = true;
  thirdPersoncharacter->OnJumpPress();
  if (jump) jump->SetInteractable(false);
}

iron::Routine ThirdPersonUserControl::MissileEnableTimer() {
  // Counting from 10 down to 1 makes the rest last nine seconds. A timer at 9.98 is cut to 9 on
  // the label.
  while (jumpTimer > kJumpTimerEnd) {
    jumpTimer -= iron::Time::deltaTime();
    // Whole seconds left; the last step still reads 1, never 0.
    if (jumpcounter) jumpcounter->SetText(std::to_string(std::max(1, static_cast<int>(jumpTimer))));
    co_await iron::NextFrame();
  }
  if (jumpcounter) jumpcounter->SetText("");
  jumpTimer = kJumpTimerStart;
  if (jump) jump->SetInteractable(true);
  // JumpBtnHandler reads a set handle as a running countdown, so it must be emptied before another
  // jump can start.
  jumproutine = {};
}

// Sets the same flag as the jump button but leaves m_Jump and the cooldown alone.
void ThirdPersonUserControl::JumpPressedFlyingCar() {
  if (thirdPersoncharacter) thirdPersoncharacter->isjumppressed = true;
}

void ThirdPersonUserControl::OnDisable() {
  if (jumpcounter) {
    jumpcounter->SetText("");
    jumpTimer = kJumpTimerStart;
    if (jump) jump->SetInteractable(true);
  }
  // A stopped countdown never reaches its closing lines, so the handle and timer are reset here.
  // The handle is cleared only after it has been used to stop the routine.
  if (jumproutine) StopRoutine(jumproutine);
  jumproutine = {};
  jumpTimer = kJumpTimerStart;
  // The animator starts over on deactivation, so a smash cut short never reports its end.
  IsThorHit = false;
}

// ---- the ground smash -------------------------------------------------------------------------------

void ThirdPersonUserControl::ThorGroundHit() {
  if (IsThorHit || !m_Character || !m_Character->m_IsGrounded || !isActiveAndEnabled()) return;
  // From here OnFixedUpdate withholds Move until EndOfThorHit or OnDisable clears the flag.
  IsThorHit = true;
  if (m_Character->m_Animator) m_Character->m_Animator->SetBool("jumpAttack", true);
}

void ThirdPersonUserControl::Smash() {
  if (hitEffect && hitEffectPos) {
    iron::GameObject* fx = iron::Instantiate(*hitEffect, hitEffectPos->position(), hitEffectPos->rotation());
    // Switching the copy on explicitly shows the effect even if the template is kept inactive.
    if (fx) fx->SetActive(true);
  }
  ExplosionDamage();
  // The bool drops at impact, but IsThorHit stays set until EndOfThorHit, so the robot is held for
  // the rest of the clip.
  if (m_Character && m_Character->m_Animator) m_Character->m_Animator->SetBool("jumpAttack", false);
}

void ThirdPersonUserControl::EndOfThorHit() { IsThorHit = false; }

// The blast is centred on the robot itself, not on hitEffectPos, and is dealt even when no effect
// is assigned.
void ThirdPersonUserControl::ExplosionDamage() {
  DamageEnemiesAround(transform().position(), kSmashRadius, kSmashDamage, overlap_);
}

// jumproutine, rig_ and overlap_ are not registered: they are run-time state, filled by the jump,
// OnStart and the smash.
IRON_REGISTER(ThirdPersonUserControl) {
  t.Field<&ThirdPersonUserControl::m_Character>("m_Character");
  t.Field<&ThirdPersonUserControl::m_Cam>("m_Cam");
  t.Field<&ThirdPersonUserControl::m_CamForward>("m_CamForward");
  t.Field<&ThirdPersonUserControl::m_Move>("m_Move");
  t.Field<&ThirdPersonUserControl::m_Jump>("m_Jump");
  t.Field<&ThirdPersonUserControl::fixedJoystick>("fixedJoystick");
  t.Field<&ThirdPersonUserControl::speed>("speed");
  t.Field<&ThirdPersonUserControl::h>("h");
  t.Field<&ThirdPersonUserControl::v>("v");
  t.Field<&ThirdPersonUserControl::jumpTimer>("jumpTimer");
  t.Field<&ThirdPersonUserControl::IsThorHit>("IsThorHit");
  t.Field<&ThirdPersonUserControl::thirdPersoncharacter>("thirdPersoncharacter");
  t.Field<&ThirdPersonUserControl::jump>("jump");
  t.Field<&ThirdPersonUserControl::jumpcounter>("jumpcounter");
  t.Field<&ThirdPersonUserControl::hitEffect>("hitEffect");
  t.Field<&ThirdPersonUserControl::hitEffectPos>("hitEffectPos");
  t.Op<&ThirdPersonUserControl::JumpBtnHandler>("JumpBtnHandler");
  t.Op<&ThirdPersonUserControl::ThorGroundHit>("ThorGroundHit");
  t.Op<&ThirdPersonUserControl::Smash>("Smash");
  t.Op<&ThirdPersonUserControl::EndOfThorHit>("EndOfThorHit");
  t.Op<&ThirdPersonUserControl::ExplosionDamage>("ExplosionDamage");
  t.Op<&ThirdPersonUserControl::JumpPressedFlyingCar>("JumpPressedFlyingCar");
}

}  // namespace Robot

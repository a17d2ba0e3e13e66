// game/player/third_person_character.cpp — see third_person_character.h.
#include "game/player/third_person_character.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/particles.h"
#include "game/progress/utils.h"

namespace Robot {

namespace {

// Moves a physics-driven character from a wanted direction plus crouch and jump flags. Move is the
// step: it rescues a fallen body, probes the ground, splits the order into turn and forward
// amounts, runs the grounded or airborne branch, then updates the capsule and the animator.
// m_IsGrounded links the parts: GroundCheck sets it, a jump clears it, and OnRootMotion turns clip
// movement into velocity only while it holds. OnStart must run first, because Move and
// OnRootMotion do nothing before it.
constexpr glm::vec3 kUp{0, 1, 0};

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void ThirdPersonCharacter::OnStart() {
  m_Animator = gameObject().GetComponent<iron::Animator>();
  m_Rigidbody = gameObject().GetComponent<iron::Rigidbody>();
  m_Capsule = gameObject().GetComponent<iron::CapsuleCollider>();
  if (m_Capsule) {
    // The standing measures, needed to undo a crouch and to test headroom at full height.
    m_CapsuleHeight = m_Capsule->height;
    m_CapsuleCenter = m_Capsule->center;
  }
  // The body turns only through the facing this component gives it.
  if (m_Rigidbody) m_Rigidbody->SetFreezeRotation(true, true, true);
  // Kept because jumping and airborne movement overwrite m_GroundCheckDistance.
  m_OrigGroundCheckDistance = m_GroundCheckDistance;
  // The level has put the robot on its start point before its first step: that is where a robot
  // that falls out of the world is put back.
  startPosition_ = transform().position();
  startRotation_ = transform().rotation();
  // Set last, once the components and the rescue pose have been stored.
  started_ = true;
}

// ---- the step -----------------------------------------------------------------------------------

void ThirdPersonCharacter::Move(glm::vec3 move, bool crouch, bool jump) {
  // The helpers called below use these three components without testing them again.
  if (!started_ || !m_Rigidbody || !m_Animator || !m_Capsule) return;
  // Comes before the ground check so that the rest of the step works from the restored position.
  RescueIfFallen();
  // A NaN order would slip through the length test below and spread into the turn and the
  // rotation.
  if (!Finite(move)) move = glm::vec3(0);
  const float dt = iron::Time::deltaTime();

  // 1.-2. At most a full order, in the robot's own frame.
  if (glm::length(move) > 1) move = glm::normalize(move);
  move = transform().InverseTransformDirection(move);
  // 3.
  GroundCheck();
  // 4. Along the ground: the normal taken into the same frame as the order.
  const glm::vec3 n = transform().InverseTransformDirection(m_GroundNormal);
  // Removes the part of the order that points into or out of the slope. For an order (0, 0, 1) and
  // a normal (0, 0.8, -0.6) the dot product is -0.6 and the result (0, 0.48, 0.64), so the forward
  // amount falls to 0.64 uphill.
  move -= n * glm::dot(move, n);
  // 5.
  m_TurnAmount = std::atan2(move.x, move.z);
  // Negative when the order points behind the robot; the clamp below then selects the stationary
  // turn speed.
  m_ForwardAmount = move.z;
  // 6. The extra turn, on top of whatever turning the clips show.
  const float turnSpeed =
      glm::mix(m_StationaryTurnSpeed, m_MovingTurnSpeed, std::clamp(m_ForwardAmount, 0.0f, 1.0f));
  // An order straight to the right has a turn amount of about 1.57 (a quarter turn in radians); at
  // a turn speed of 360 and 0.02 s, Rotate receives about 11.3.
  if (dt > 0) transform().Rotate({0, m_TurnAmount * turnSpeed * dt, 0});
  // 7.
  if (m_IsGrounded)
    HandleGroundedMovement(crouch, jump);
  else
    HandleAirborneMovement();
  // 8.-10.
  ScaleCapsuleForCrouching(crouch);
  PreventStandingInLowHeadroom();
  UpdateAnimator(move);
}

void ThirdPersonCharacter::GroundCheck() {
  iron::RaycastHit hit;
  // The ray starts above the feet, so the lift uses up part of its length: ground is found only
  // down to length minus kRayLift below the position.
  const glm::vec3 origin = transform().position() + kUp * kRayLift;
  const float length = std::max(m_GroundCheckDistance, 1e-4f);
  if (iron::Physics::Raycast(origin, -kUp, &hit, length, iron::kAllLayers, iron::QueryTriggers::Ignore)) {
    // Runs only on the change from airborne to grounded, and only with isjumppressed set. Clearing
    // the flag limits it to one smash, so landing from an ordinary fall stays silent.
    if (!m_IsGrounded && isjumppressed) {
      // The landing smash.
      if (jumpEffect) jumpEffect->Play();
      isjumppressed = false;
      if (footsteps && !jumpsound.empty()) footsteps->PlayOneShot(jumpsound);
      ExplosionDamage();
      ++landingSmashes;
    }
    m_GroundNormal = hit.normal;
    m_IsGrounded = true;
    // Root motion belongs to the ground, where OnRootMotion turns it into velocity. In the air it
    // is switched off and the body keeps its own momentum.
    SetRootMotion(true);
  } else {
    m_IsGrounded = false;
    // With no surface below, a plain up normal keeps the slope projection in Move from using the
    // last ground touched.
    m_GroundNormal = kUp;
    SetRootMotion(false);
  }
}

void ThirdPersonCharacter::HandleGroundedMovement(bool crouch, bool jump) {
  // Only from a settled stance: not mid-landing, not mid-smash, not crouched.
  if (!jump || crouch || !m_Animator->IsInState("Grounded")) return;
  const glm::vec3 v = m_Rigidbody->velocity();
  // Only the vertical speed is replaced, so a running jump keeps its horizontal speed.
  m_Rigidbody->SetVelocity({v.x, m_JumpPower, v.z});
  // Cleared at once rather than at the next ground check, so that UpdateAnimator in this same step
  // already reports the take-off and OnRootMotion cannot overwrite the jump velocity.
  m_IsGrounded = false;
  SetRootMotion(false);
  // Sets the ray for the next GroundCheck; if that finds no ground, HandleAirborneMovement chooses
  // the length from then on.
  m_GroundCheckDistance = kTakeOffRay;
}

void ThirdPersonCharacter::HandleAirborneMovement() {
  const glm::vec3 g = iron::Physics::gravity();
  // Adds only what exceeds normal gravity. With g at -9.81 and a multiplier of 2 the extra
  // acceleration is -9.81, and a multiplier of 1 adds nothing.
  m_Rigidbody->AddForce(g * m_GravityMultiplier - g, iron::ForceMode::Acceleration);
  // The short ray only while really rising: a body resting on the ground reads a vertical
  // speed of exactly 0 (or a hair above, from the contact), and must still find the ground.
  m_GroundCheckDistance = m_Rigidbody->velocity().y > kRisingSpeed ? kRisingRay : m_OrigGroundCheckDistance;
}

// ---- crouching --------------------------------------------------------------------------------------

bool ThirdPersonCharacter::HeadRoomBlocked() const {
  // Sweeps a sphere up from the feet by the standing height, not the current capsule's, so a
  // crouched robot tests the room it needs to stand. With r 0.2 and height 1.6 the centre travels
  // from 0.2 to 1.6.
  const float r = m_Capsule->radius * k_Half;
  const glm::vec3 origin = transform().position() + kUp * r;
  return iron::Physics::SphereCast(origin, r, kUp, nullptr, m_CapsuleHeight - r, iron::kAllLayers,
                                   iron::QueryTriggers::Ignore);
}

void ThirdPersonCharacter::ScaleCapsuleForCrouching(bool crouch) {
  if (m_IsGrounded && crouch) {
    // Without this return the capsule would be halved again on each step the crouch is held.
    if (m_Crouching) return;
    m_Capsule->SetHeight(m_Capsule->height / 2);
    m_Capsule->SetCenter(m_Capsule->center / 2.0f);
    m_Crouching = true;
    return;
  }
  // Reached when crouch is released or the robot is airborne. Under a low ceiling the capsule
  // keeps its present size, and the test repeats each step until there is room.
  if (HeadRoomBlocked()) {
    m_Crouching = true;
    return;
  }
  // Restored from the stored measures instead of doubled, so repeated calls give the same result.
  m_Capsule->SetHeight(m_CapsuleHeight);
  m_Capsule->SetCenter(m_CapsuleCenter);
  m_Crouching = false;
}

void ThirdPersonCharacter::PreventStandingInLowHeadroom() {
  if (!m_Crouching && HeadRoomBlocked()) m_Crouching = true;
}

// ---- the animator -------------------------------------------------------------------------------------

void ThirdPersonCharacter::UpdateAnimator(const glm::vec3& move) {
  iron::Animator& a = *m_Animator;
  const float dt = iron::Time::deltaTime();
  // 1.
  if (dt > 0) {
    // Damped over kDampTime so that abrupt changes of the order blend instead of snapping; damping
    // needs elapsed time, hence the dt test.
    a.SetFloat("Forward", m_ForwardAmount, kDampTime, dt);
    a.SetFloat("Turn", m_TurnAmount, kDampTime, dt);
  }
  // 2.-3.
  a.SetBool("Crouch", m_Crouching);
  a.SetBool("OnGround", m_IsGrounded);
  // Written only in the air, so after touchdown the parameter keeps the last airborne speed.
  if (!m_IsGrounded) a.SetFloat("Jump", m_Rigidbody->velocity().y);
  // 4. Which leg leads a running jump, from where the run cycle is.
  float cycle = std::fmod(a.normalizedTime(0) + m_RunCycleLegOffset, 1.0f);
  // fmod keeps the sign of its input, so a negative offset can give a negative phase: -0.2 becomes
  // 0.8, which selects leg -1.
  if (cycle < 0) cycle += 1;
  const float leg = cycle < 0.5f ? 1.0f : -1.0f;
  // Left alone in the air, so the leg chosen at take-off holds for the whole jump.
  if (m_IsGrounded) a.SetFloat("JumpLeg", leg * m_ForwardAmount);
  // 5.
  if (footsteps && !footsteps->isPlaying() && ((m_IsGrounded && m_ForwardAmount != 0) || m_TurnAmount != 0))
    StartRoutine(iswalkingplaying());
  // 6.
  a.speed = (m_IsGrounded && glm::length(move) > 0) ? m_AnimSpeedMultiplier : 1.0f;
}

void ThirdPersonCharacter::SetRootMotion(bool on) { m_Animator->applyRootMotion = on; }

iron::Routine ThirdPersonCharacter::iswalkingplaying() {
  // Tests again that the source is idle, so that footstep sounds do not pile up on one another.
  if (footsteps && !footsteps->isPlaying() && !footstep.empty()) footsteps->PlayOneShot(footstep);
  co_await iron::NextFrame();
}

void ThirdPersonCharacter::OnRootMotion(const glm::vec3& deltaPosition, const glm::quat&) {
  const float dt = iron::Time::deltaTime();
  // The grounded test leaves jumps and falls to physics, and dt must be positive because it
  // divides below.
  if (!started_ || !m_IsGrounded || !(dt > 0) || !m_Rigidbody || !Finite(deltaPosition)) return;
  // Turns the clip's displacement into a speed: 0.1 in 0.02 s at multiplier 1 gives 5.
  glm::vec3 v = deltaPosition * m_MoveSpeedMultiplier / dt;
  // The clip's vertical movement is dropped in favour of the body's own, so gravity and contacts
  // keep control of height.
  v.y = m_Rigidbody->velocity().y;
  m_Rigidbody->SetVelocity(v);
}

// ---- attacks and sounds -----------------------------------------------------------------------------

void ThirdPersonCharacter::OnJumpPress() {
  // Plays the sound only; the take-off itself comes from the jump argument of Move.
  if (footsteps && !jumpAir.empty()) footsteps->PlayOneShot(jumpAir);
}

void DamageEnemiesAround(const glm::vec3& centre, float radius, int32_t amount,
                         std::vector<iron::Collider*>& scratch) {
  // The caller owns the scratch list and can pass the same one each time to reuse its storage.
  iron::Physics::OverlapSphere(centre, radius, scratch, iron::kAllLayers);
  // Messages cannot remove anything before the frame ends, so the list stays valid throughout.
  for (iron::Collider* c : scratch)
    if (c && !c->gameObject().destroyRequested() && c->gameObject().CompareTag("Enemy"))
      c->gameObject().SendMessage("ApplyDamage", amount);
}

void ThirdPersonCharacter::ExplosionDamage() {
  DamageEnemiesAround(transform().position(), kLandingSmashRadius, kSmashDamage, overlap_);
}

// ---- the rescue ---------------------------------------------------------------------------------------

void ThirdPersonCharacter::RescueIfFallen() {
  // The finite test is separate because a NaN height compares false with fallLimit and would
  // otherwise count as not fallen.
  if (!(transform().position().y < fallLimit) && Finite(transform().position())) return;
  transform().SetPositionAndRotation(startPosition_, startRotation_);
  // Without this the robot would arrive at its start point still carrying its falling speed.
  m_Rigidbody->SetVelocity(glm::vec3(0));
  // The GroundCheck that follows in the same Move decides afresh from the restored position.
  m_IsGrounded = false;
  ++rescues;
}

IRON_REGISTER(ThirdPersonCharacter) {
  t.Field<&ThirdPersonCharacter::m_MovingTurnSpeed>("m_MovingTurnSpeed");
  t.Field<&ThirdPersonCharacter::m_StationaryTurnSpeed>("m_StationaryTurnSpeed");
  t.Field<&ThirdPersonCharacter::m_JumpPower>("m_JumpPower");
  t.Field<&ThirdPersonCharacter::m_GravityMultiplier>("m_GravityMultiplier");
  t.Field<&ThirdPersonCharacter::m_RunCycleLegOffset>("m_RunCycleLegOffset");
  t.Field<&ThirdPersonCharacter::m_MoveSpeedMultiplier>("m_MoveSpeedMultiplier");
  t.Field<&ThirdPersonCharacter::m_AnimSpeedMultiplier>("m_AnimSpeedMultiplier");
  t.Field<&ThirdPersonCharacter::m_GroundCheckDistance>("m_GroundCheckDistance");
  t.Field<&ThirdPersonCharacter::m_IsGrounded>("m_IsGrounded");
  t.Field<&ThirdPersonCharacter::m_OrigGroundCheckDistance>("m_OrigGroundCheckDistance");
  t.Field<&ThirdPersonCharacter::m_TurnAmount>("m_TurnAmount");
  t.Field<&ThirdPersonCharacter::m_ForwardAmount>("m_ForwardAmount");
  t.Field<&ThirdPersonCharacter::m_GroundNormal>("m_GroundNormal");
  t.Field<&ThirdPersonCharacter::m_CapsuleHeight>("m_CapsuleHeight");
  t.Field<&ThirdPersonCharacter::m_CapsuleCenter>("m_CapsuleCenter");
  t.Field<&ThirdPersonCharacter::m_Crouching>("m_Crouching");
  t.Field<&ThirdPersonCharacter::isjumppressed>("isjumppressed");
  t.Field<&ThirdPersonCharacter::footsteps>("footsteps");
  t.Field<&ThirdPersonCharacter::footstep>("footstep");
  t.Field<&ThirdPersonCharacter::jumpsound>("jumpsound");
  t.Field<&ThirdPersonCharacter::jumpAir>("jumpAir");
  t.Field<&ThirdPersonCharacter::jumpEffect>("jumpEffect");
  t.Field<&ThirdPersonCharacter::fallLimit>("fallLimit");
  t.Field<&ThirdPersonCharacter::landingSmashes>("landingSmashes");
  t.Field<&ThirdPersonCharacter::rescues>("rescues");
  t.Op<&ThirdPersonCharacter::OnJumpPress>("OnJumpPress");
  t.Op<&ThirdPersonCharacter::ExplosionDamage>("ExplosionDamage");
}

}  // namespace Robot

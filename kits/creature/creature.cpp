// kits/creature/creature.cpp — see creature.h.
#include "kits/creature/creature.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/approach.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace creature {
namespace {
constexpr float kProbeLift = 1.0f;     // [m] the ground ray starts this far above the feet
constexpr float kProbeLength = 400.0f; // [m] finds the street from the top of the height band
// With nothing below, the height above ground comes out near a million metres, so neither the
// grounded nor the landing tests pass.
constexpr float kNoGround = -1e6f;
constexpr float kStickRest = 0.05f;    // shorter moves count as none
constexpr float kDampTime = 0.12f;     // [s] animator parameter smoothing
constexpr float kFlapRate = 4.0f;      // [1/s] wings change between beating and gliding
constexpr float kVerticalFactor = 2.0f;  // climb and dive change twice as fast as forward speed

// Drops the vertical part, so that horizontal speed can be eased apart from climbing and falling.
glm::vec3 Flat(const glm::vec3& v) { return {v.x, 0.0f, v.z}; }
}  // namespace

IRON_REGISTER(Creature) {
  t.Field<&Creature::walkSpeed>("walkSpeed");
  t.Field<&Creature::runSpeed>("runSpeed");
  t.Field<&Creature::runThreshold>("runThreshold");
  t.Field<&Creature::groundAcceleration>("groundAcceleration");
  t.Field<&Creature::groundTurnRate>("groundTurnRate");
  t.Field<&Creature::gravity>("gravity");
  t.Field<&Creature::takeOffTime>("takeOffTime");
  t.Field<&Creature::takeOffSpeed>("takeOffSpeed");
  t.Field<&Creature::flySpeed>("flySpeed");
  t.Field<&Creature::diveBoost>("diveBoost");
  t.Field<&Creature::flyAcceleration>("flyAcceleration");
  t.Field<&Creature::climbSpeed>("climbSpeed");
  t.Field<&Creature::diveSpeed>("diveSpeed");
  t.Field<&Creature::flyTurnRate>("flyTurnRate");
  t.Field<&Creature::maxBank>("maxBank");
  t.Field<&Creature::maxPitch>("maxPitch");
  t.Field<&Creature::poseResponse>("poseResponse");
  t.Field<&Creature::landTime>("landTime");
  t.Field<&Creature::landSpeed>("landSpeed");
  t.Field<&Creature::airborneHeight>("airborneHeight");
  t.Field<&Creature::maxAltitude>("maxAltitude");
  t.Field<&Creature::boundsMin>("boundsMin");
  t.Field<&Creature::boundsMax>("boundsMax");
  t.Field<&Creature::mode>("mode");
  t.Field<&Creature::yaw>("yaw");
  t.Field<&Creature::velocity>("velocity");
  t.Field<&Creature::groundHeight>("groundHeight");
  t.Field<&Creature::grounded>("grounded");
  t.Op<&Creature::TakeOff>("TakeOff");
  t.Op<&Creature::Land>("Land");
  t.Op<&Creature::ToggleFlight>("ToggleFlight");
}

// Only vectors longer than 1 are shortened: (0.5, 0) keeps its half strength, while (1, 1) becomes
// about (0.71, 0.71), so diagonals are no faster.
void Creature::SetMove(const glm::vec2& direction, bool run) {
  const float len = glm::length(direction);
  move_ = len > 1 ? direction / len : direction;
  run_ = run;
}

void Creature::SetLift(float lift) { lift_ = std::clamp(lift, -1.0f, 1.0f); }
// A request is only noted here and waits for a step that has a use for it. SetMode drops both
// requests, so a Land asked for during take-off is gone once flying begins.
void Creature::TakeOff() { wantTakeOff_ = true; }
void Creature::Land() { wantLand_ = true; }
// During take-off and landing neither branch applies and the call does nothing.
void Creature::ToggleFlight() {
  if (mode == CreatureMode::Ground) TakeOff();
  else if (mode == CreatureMode::Flying) Land();
}

// Yaw 0 faces +z and yaw 90 faces +x, matching the atan2(x, z) used in OnEnable and TurnToward.
glm::vec3 Creature::headingForward() const {
  const float r = glm::radians(yaw);
  return {std::sin(r), 0.0f, std::cos(r)};
}

void Creature::OnEnable() {
  const glm::vec3 f = transform().forward();
  // Facing straight up or down leaves no usable horizontal direction, so yaw falls back to 0.
  yaw = (std::abs(f.x) + std::abs(f.z) > 1e-5f) ? glm::degrees(std::atan2(f.x, f.z)) : 0.0f;
  velocity = glm::vec3(0.0f);
  move_ = glm::vec2(0.0f);
  run_ = wantTakeOff_ = wantLand_ = false;
  lift_ = turnRate_ = 0.0f;
  pose_ = glm::vec2(0.0f);
  body_ = gameObject().GetComponent<iron::Rigidbody>();
  animator_ = gameObject().GetComponent<iron::Animator>();
  // Falling and turning are worked out in this class. The body's own gravity would be added on top
  // of that, and contacts could tip it over.
  if (body_) {
    body_->SetUseGravity(false);
    body_->SetFreezeRotation(true, true, true);
    body_->SetVelocity(glm::vec3(0.0f));
  }
  // Must come before the height test, which reads groundHeight to choose between starting in the
  // air and on the ground.
  FindGround();
  const bool inAir = transform().position().y - groundHeight > airborneHeight;
  SetMode(inAir ? CreatureMode::Flying : CreatureMode::Ground);
  flap_ = 1.0f;
}

void Creature::SetMode(CreatureMode m) {
  mode = m;
  // Take-off and landing measure their duration from this moment.
  modeTime_ = 0.0f;
  wantTakeOff_ = wantLand_ = false;
}

// The step: where the ground is, the current mode's motion, the limits, then pose and animator.
void Creature::OnFixedUpdate() {
  const float dt = iron::Time::deltaTime();
  // The steps divide by dt, so a zero step would give infinite or undefined speeds.
  if (dt <= 0) return;
  modeTime_ += dt;
  if (body_) velocity = body_->velocity();  // after last step's contacts
  FindGround();
  // A step may change the mode, but the new mode's motion starts with the next fixed step; Pose
  // and Animate see the new mode at once.
  switch (mode) {
    case CreatureMode::Ground: GroundStep(dt); break;
    case CreatureMode::TakingOff: TakeOffStep(dt); break;
    case CreatureMode::Flying: FlyStep(dt); break;
    case CreatureMode::Landing: LandStep(dt); break;
  }
  const glm::vec3 p = transform().position();
  // Runs after the mode's motion, so the limits have the last word on the velocity that is
  // applied.
  KeepInside(velocity, p);
  if (body_) body_->SetVelocity(velocity);
  else transform().SetPosition(p + velocity * dt);
  Pose(dt);
  Animate();
}

void Creature::FindGround() {
  // The highest surface below that is not the creature itself.
  const glm::vec3 from = transform().position() + glm::vec3(0, kProbeLift, 0);
  // All hits are collected because the nearest may be the creature's own collider, which the
  // parent test skips. Feet at height 10 are probed from 11 down to -389, so a step slightly above
  // the feet is found too.
  iron::Physics::RaycastAll(from, {0, -1, 0}, hits_, kProbeLength, iron::kDefaultRaycastLayers,
                            iron::QueryTriggers::Ignore);
  groundHeight = kNoGround;
  for (const iron::RaycastHit& h : hits_)
    if (!h.gameObject->transform().IsChildOf(transform())) groundHeight = std::max(groundHeight, h.point.y);
}

void Creature::GroundStep(float dt) {
  const float push = glm::length(move_);
  const bool running = run_ || push >= runThreshold;
  // Speed grows with the push up to runThreshold. With a threshold of 0.8 and walkSpeed 3, a push
  // of 0.4 walks at 1.5; at 0.8 the running speed applies in full. With run_ set, the same share
  // is taken of runSpeed.
  const float speed = push < kStickRest ? 0.0f : (running ? runSpeed : walkSpeed) * std::min(1.0f, push / runThreshold);
  if (push >= kStickRest) TurnToward(move_ / push, groundTurnRate, dt);
  else turnRate_ = 0.0f;
  // It walks where it faces, so a sharp change of direction turns it before it goes.
  const glm::vec3 wanted = headingForward() * speed;
  const glm::vec3 h = iron::MoveTowards(Flat(velocity), wanted, groundAcceleration * dt);
  // Feet on the ground: follow it (kerbs and steps up at once); above it: fall.
  const float y = transform().position().y;
  float vy = velocity.y;
  grounded = y - groundHeight <= 0.05f;
  // This speed closes the gap to the ground in exactly one step. With dt 0.02, feet 0.04 m too
  // high get -2 m/s, and a kerb 0.1 m above them gives +5 m/s.
  if (grounded) vy = (groundHeight - y) / dt;
  else vy -= gravity * dt;
  // At 0.3 m up and falling at 20 m/s, a step of 0.02 s would cover 0.4 m; the speed becomes -15
  // m/s and the feet end at ground level.
  if (!grounded && y - groundHeight + vy * dt < 0) vy = (groundHeight - y) / dt;  // no falling through
  velocity = glm::vec3(h.x, vy, h.z);
  // Does not ask for grounded, so a creature still falling in this mode can take off as well.
  if (wantTakeOff_) SetMode(CreatureMode::TakingOff);
}

void Creature::TakeOffStep(float dt) {
  grounded = false;
  velocity = iron::MoveTowards(Flat(velocity), glm::vec3(0.0f), flyAcceleration * dt);
  // Assigned after the easing, which works on a flattened velocity. A speed of 6 m/s held for 0.5
  // s lifts it about 3 m, unless the altitude limit stops it.
  velocity.y = takeOffSpeed;
  turnRate_ = 0.0f;
  if (modeTime_ >= takeOffTime) SetMode(CreatureMode::Flying);
}

void Creature::FlyStep(float dt) {
  grounded = false;
  const float push = glm::length(move_);
  if (push >= kStickRest) TurnToward(move_ / push, flyTurnRate, dt);
  else turnRate_ = 0.0f;
  const float dive = std::max(0.0f, -lift_);
  // The dive bonus grows with downward lift: with diveBoost 1.5, half a dive gives 1 + 0.5 * 0.5 =
  // 1.25 times the speed. Without a push there is no forward speed to boost.
  const float forward = push < kStickRest ? 0.0f : flySpeed * std::min(1.0f, push) * (1.0f + (diveBoost - 1.0f) * dive);
  const glm::vec3 h = iron::MoveTowards(Flat(velocity), headingForward() * forward, flyAcceleration * dt);
  float wantedY = lift_ >= 0 ? lift_ * climbSpeed : lift_ * diveSpeed;
  // A landing request overrides the lift input and holds until the mode changes.
  if (wantLand_) wantedY = -landSpeed;
  velocity = glm::vec3(h.x, iron::MoveTowards(velocity.y, wantedY, flyAcceleration * kVerticalFactor * dt), h.z);
  // Wings beat to climb or to hold still in the air; spread to glide or dive.
  const float flap = lift_ > 0.05f ? 1.0f : (forward > 0 || wantLand_ || dive > 0 ? 0.0f : 1.0f);
  flap_ += (flap - flap_) * iron::ApproachShare(kFlapRate, dt);
  // Coming down onto the ground lands.
  const float height = transform().position().y - groundHeight;
  // Looks one step ahead: with airborneHeight 2, a creature 1.1 m up sinking at 6 m/s will be at
  // 0.98 m after 0.02 s, under the limit of 1, so landing begins. The -0.5 m/s test keeps level
  // flight close to the ground from landing unasked.
  if ((wantLand_ || velocity.y < -0.5f) && height + velocity.y * dt <= airborneHeight * 0.5f) {
    SetMode(CreatureMode::Landing);
  }
}

void Creature::LandStep(float dt) {
  turnRate_ = 0.0f;
  const glm::vec3 h = iron::MoveTowards(Flat(velocity), glm::vec3(0.0f), groundAcceleration * dt);
  const float y = transform().position().y;
  grounded = y - groundHeight <= 0.05f;
  // Sinks no faster than landSpeed and slows for the last step: 0.06 m up with dt 0.02 allows 3
  // m/s down even if landSpeed is 5.
  const float vy = grounded ? (groundHeight - y) / dt : std::max(-landSpeed, (groundHeight - y) / dt);
  velocity = glm::vec3(h.x, vy, h.z);
  // Both tests are needed: the time lets the landing run its length, and a longer drop goes on
  // sinking until the feet touch.
  if (modeTime_ >= landTime && grounded) SetMode(CreatureMode::Ground);
}

void Creature::TurnToward(const glm::vec2& dir, float rate, float dt) {
  const float want = glm::degrees(std::atan2(dir.x, dir.y));
  // The remainder picks the shorter way round: from yaw 170 to -170 the difference of -340 becomes
  // 20.
  const float diff = std::remainder(want - yaw, 360.0f);
  const float step = std::clamp(diff, -rate * dt, rate * dt);
  yaw = std::remainder(yaw + step, 360.0f);
  // The rate really turned, after the clamp. Pose derives the bank from it, so the creature levels
  // out as it reaches its heading.
  turnRate_ = step / dt;
}

void Creature::KeepInside(glm::vec3& v, const glm::vec3& p) const {
  // Only the outward part of the velocity is removed, so a creature already past a limit can still
  // come back.
  if (p.y >= maxAltitude && v.y > 0) v.y = 0;
  // Bounds without an area mean no horizontal limit. They are two-dimensional: their y is compared
  // with the world's z.
  if (boundsMax.x <= boundsMin.x || boundsMax.y <= boundsMin.y) return;
  if ((p.x <= boundsMin.x && v.x < 0) || (p.x >= boundsMax.x && v.x > 0)) v.x = 0;
  if ((p.z <= boundsMin.y && v.z < 0) || (p.z >= boundsMax.y && v.z > 0)) v.z = 0;
}

void Creature::Pose(float dt) {
  glm::vec2 target(0.0f);
  if (mode == CreatureMode::Flying || mode == CreatureMode::TakingOff) {
    // The floor avoids a division by zero when climbSpeed is 0. Dives are measured against
    // climbSpeed too, so the nose is fully down once the sinking speed reaches it.
    const float climb = std::clamp(velocity.y / std::max(climbSpeed, 1e-3f), -1.0f, 1.0f);
    const float bank = flyTurnRate > 0 ? std::clamp(turnRate_ / flyTurnRate, -1.0f, 1.0f) : 0.0f;
    // Nose up climbing (negative pitch), down diving; the inner wing dips in a turn.
    target = glm::vec2(-climb * maxPitch, -bank * maxBank);
  }
  // Holds pitch in x and roll in y. On the ground and while landing the target is zero, so the
  // body eases upright; yaw is applied directly because TurnToward already limits it.
  pose_ += (target - pose_) * iron::ApproachShare(poseResponse, dt);
  const glm::quat q = iron::EulerToQuat({pose_.x, yaw, pose_.y});
  if (body_) body_->MoveRotation(q);
  else transform().SetRotation(q);
}

void Creature::Animate() {
  if (!animator_) return;
  const float dt = iron::Time::deltaTime();
  const float speed = glm::length(Flat(velocity));
  // Maps speed to 0 standing, 0.5 at walkSpeed and 1 at runSpeed. With 2 and 6 for those, a speed
  // of 4 gives 0.5 + 0.5 * 0.5 = 0.75.
  const float groundShare = speed <= walkSpeed ? 0.5f * speed / std::max(walkSpeed, 1e-3f)
                                               : 0.5f + 0.5f * std::min(1.0f, (speed - walkSpeed) / std::max(runSpeed - walkSpeed, 1e-3f));
  // The animator gets the enum's number, so reordering CreatureMode changes what it receives.
  animator_->SetInteger("Mode", static_cast<int>(mode));
  animator_->SetFloat("Speed", groundShare, kDampTime, dt);
  // Needs no damping here, since FlyStep already eases the value.
  animator_->SetFloat("Flap", flap_);
}

}  // namespace creature

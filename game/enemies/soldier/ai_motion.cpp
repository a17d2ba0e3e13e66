// game/enemies/soldier/ai_motion.cpp — the soldier's movement primitives (travel, speed and its
// animation state, turning, the next waypoint), its footsteps and model heading, and the
// commands a friendly soldier answers.
#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/nav/nav_mesh_agent.h"
#include "game/enemies/soldier/ai.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

namespace {
constexpr float kVoicePitchLow = 0.94f;  // voice lines vary a little in pitch
constexpr int kAnimIdle = 0, kAnimWalk = 1, kAnimRun = 2;

// Lands exactly on the goal once it is within one step, so the value cannot overshoot and swing.
// Angles do not wrap here: from 350 to 10 it runs down through 180.
float MoveTowards(float from, float to, float maxStep) {
  if (std::abs(to - from) <= maxStep) return to;
  return from + (to > from ? maxStep : -maxStep);
}
}  // namespace

// ---- travel and speed ----------------------------------------------------------------------

void AI::TravelToPoint(const glm::vec3& position) {
  if (!attackFinished) return;  // a shot sequence runs: the order is dropped, not queued
  if (!agent) return;
  // The destination goes in before SetSpeed, which reads hasPath: without a path it selects
  // standing, whatever speedAmt is.
  agent->SetDestination(position);
  agent->SetStopped(false);
  agent->speed = speedAmt;
  SetSpeed(speedAmt);
}

// Sets only the animation and the footstep interval; the agent's own speed is set in
// TravelToPoint. The walk limit is inclusive: with the defaults, 1 walks and 6 runs.
void AI::SetSpeed(float speed) {
  const bool moving = agent && agent->hasPath();
  if (speed > walkSpeed && moving) {
    if (AnimatorComponent) AnimatorComponent->SetInteger("AnimState", kAnimRun);
    stepInterval = runStepTime;
  } else if (speed > 0 && moving) {
    if (AnimatorComponent) AnimatorComponent->SetInteger("AnimState", kAnimWalk);
    stepInterval = walkStepTime;
  } else {
    // Idle waits until the attack window has passed, so stopping to fire does not cut the attack
    // animation short. Footsteps stop at once either way.
    if (attackFinished && attackTime < Now() && AnimatorComponent)
      AnimatorComponent->SetInteger("AnimState", kAnimIdle);
    stepInterval = -1;
  }
}

// ---- turning -------------------------------------------------------------------------------

iron::Routine AI::RotateTowards(glm::vec3 position, float rotationSpeed, float turnTimer,
                                bool attacking) {
  const float start = Now();  // 1.
  SetSpeed(0);
  StopAgent();
  // Time or cancelRotate ends the turn, not reaching the heading, so it keeps following a moving
  // target. If the flag is already up, the body is skipped and the flag cleared below.
  while (Now() < start + turnTimer && !cancelRotate) {  // 2.
    turning = true;
    glm::vec3 aim;
    if (pursueTarget) {
      // Not used for this pass's aim: it refreshes the fallback point in case pursuit ends while
      // the turn still runs.
      if (iron::Transform* active = activePlayer()) position = active->position();
      aim = lastVisibleTargetPosition;
    } else {
      aim = target && attacking && TargetIsLive() ? target->position() + target->up() * targetEyeHeight
                                                  : position;
      // The weapon reads this same point through ShotAimPoint, so outside pursuit a turn also
      // moves where shots are aimed.
      lastVisibleTargetPosition = aim;
    }
    const glm::vec3 dir = aim - transform().position();
    // Nothing to turn toward (the point is straight above or below): the turn ends. A point
    // merely in line with an axis is turned to like any other.
    if (dir.x == 0 && dir.z == 0) break;
    const glm::quat goal = iron::LookRotation(glm::vec3(dir.x, 0, dir.z), {0, 1, 0});
    // A share of the remaining angle, not degrees per second: rate 10 at a 0.02 s frame gives 0.2,
    // so 90 degrees off becomes 72, then 57.6. The cap keeps a long frame from turning past the
    // goal.
    const float t = std::min(1.0f, rotationSpeed * iron::Time::deltaTime());
    const glm::quat turned = glm::slerp(transform().rotation(), goal, t);
    const glm::vec3 f = turned * glm::vec3(0, 0, 1);
    const float yaw = glm::degrees(std::atan2(f.x, f.z));
    transform().SetEulerAngles({0, yaw, 0});  // upright whatever the interpolation did
    co_await iron::NextFrame();
  }
  turning = false;  // 3.
  cancelRotate = false;
}

// ---- waypoints -----------------------------------------------------------------------------

iron::Transform* AI::PickNextWaypoint(int32_t i) {
  if (!waypointGroup) return nullptr;
  const auto& route = waypointGroup->wayPoints;
  const int n = int(route.size());
  // Two points are the least that work, since each end of the route steps to its neighbour.
  if (n < 2 || i < 0 || i >= n) return nullptr;
  // The route is walked back and forth: three points give 0, 1, 2, 1, 0. Asking at an end flips
  // the direction, so the call changes state.
  if (countBackwards) {
    if (i == 0) {
      countBackwards = false;
      return route[1].get();
    }
    return route[size_t(i - 1)].get();
  }
  if (i >= n - 1) {
    countBackwards = true;
    return route[size_t(i - 1)].get();
  }
  return route[size_t(i + 1)].get();
}

// ---- companions ----------------------------------------------------------------------------

iron::Routine AI::PlayFootSteps() {
  // The clips are looked up once: a step costs no look-up by name.
  footStepClips_.clear();
  for (const std::string& name : footSteps) footStepClips_.push_back(iron::AudioClip::Load(name));
  for (;;) {
    if (!footStepClips_.empty() && stepInterval > 0 && footstepsFx) {
      footstepsFx->pitch = 1;
      footstepsFx->volume = footStepVol;
      const auto& clip = footStepClips_[size_t(iron::Random::Range(0, int(footStepClips_.size())))];
      if (clip) footstepsFx->PlayOneShot(clip);
    }
    // A standing soldier polls each frame, so the first step sounds promptly when it moves off. A
    // gait change during a wait takes effect only after that wait.
    if (stepInterval > 0)
      co_await iron::Wait(stepInterval);
    else
      co_await iron::NextFrame();
  }
}

iron::Routine AI::UpdateModelYaw() {
  for (;;) {
    // Shares stepInterval's sign with the footsteps as the test for moving. At 180 degrees per
    // second, a 90 degree change takes half a second.
    yawAmt = MoveTowards(yawAmt, stepInterval > 0 ? movingYaw : idleYaw,
                         kYawRate * iron::Time::deltaTime());
    if (objectWithAnims)
      objectWithAnims->SetLocalRotation(glm::angleAxis(glm::radians(yawAmt), glm::vec3(0, 1, 0)));
    co_await iron::NextFrame();
  }
}

// ---- commands ------------------------------------------------------------------------------

bool AI::JokePlaying() const {
  return !jokeFx.empty() && Now() <= jokePlaying + ClipLength(jokeFx);
}

void AI::PlayVoice(const std::string& clip) {
  // An empty name returns before the source is touched, so a line already playing goes on.
  if (!vocalFx || clip.empty()) return;
  vocalFx->SetClip(clip);
  vocalFx->pitch = iron::Random::Range(kVoicePitchLow, 1.0f);
  vocalFx->spatialBlend = 1;
  vocalFx->Play();
}

void AI::CommandNPC() {
  if (factionNum != 1 || !followOnUse) return;
  const float now = Now();
  // Only an accepted toggle moves commandedTime: calls at 10.0, 10.3 and 10.6 s toggle on the
  // first and third. The middle one still counts toward the joke below.
  if (now > commandedTime + kCommandGap) {  // 1.
    orderedMove = false;
    cancelRotate = false;
    commandedTime = now;
    if (attackFinished && !turning && playerTransform)
      StartRoutine(RotateTowards(playerTransform->position(), 10, 2, false));
    if (followPlayer) {
      if ((!stayFx1.empty() || !stayFx2.empty()) && !JokePlaying())
        PlayVoice(iron::Random::Value() > 0.5f ? stayFx1 : stayFx2);
      // Staying makes the present spot the new post.
      startPosition = transform().position();
      followPlayer = false;
    } else {
      if ((!followFx1.empty() || !followFx2.empty()) && !JokePlaying())
        PlayVoice(iron::Random::Value() > 0.5f ? followFx1 : followFx2);
      followPlayer = true;
    }
  }
  if (jokeFx.empty()) return;  // 2.
  if (jokeCount == 0) talkedTime = now;
  // Each call must come within 0.5 s of the last counted one; a longer gap resets the count. With
  // jokeActivate at 33, the 34th counted call plays the joke.
  if (now < talkedTime + kCommandGap) {
    talkedTime = now;
    ++jokeCount;
    if (jokeCount > jokeActivate) {
      const bool second = !jokeFx2.empty() && !(iron::Random::Value() > 0.5f);
      PlayVoice(second ? jokeFx2 : jokeFx);
      jokePlaying = now;
      jokeCount = 0;
    }
  } else {
    jokeCount = 0;
  }
}

// Only records the order and ends a running turn; no path is requested here. A walking order
// leaves orderedMove false.
void AI::GoToPosition(const glm::vec3& position, bool runToPos) {
  startPosition = position;
  orderedMove = runToPos;
  cancelRotate = true;
}

}  // namespace Robot

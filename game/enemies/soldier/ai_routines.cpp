// game/enemies/soldier/ai_routines.cpp — the soldier's behaviour routines: spawn, guard, patrol,
// attack and the shot sequence; see ai.h for the states they form.
#include <algorithm>
#include <cmath>

#include <glm/gtx/vector_angle.hpp>

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "game/enemies/soldier/ai.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

namespace {
constexpr float kShotPauseSpread = 0.75f;  // [s] the pause after a shot varies by this much
}

// Starting with both flags false, the first call sets both and the second clears animInit, which
// then stays false because animInitialized is not reset here. The guard and attack loops take a
// set animInit to mean that the next pass comes one frame later instead of after kPassSeconds.
void AI::InitializeAnim() {
  if (animInit || animInitialized) {
    animInit = false;
  } else {
    animInit = true;
    animInitialized = true;
  }
}

void AI::StopAgent() {
  if (agent) agent->Stop();
}

// The idle pose waits until Shoot has ended and attackTime has passed, so a soldier halted in
// mid-attack keeps the AnimState 3 that Shoot gave it.
void AI::Halt() {
  speedAmt = 0;
  StopAgent();
  SetSpeed(0);
  if (attackFinished && attackTime < Now() && AnimatorComponent)
    AnimatorComponent->SetInteger("AnimState", 0);
}

// Returns true when there is no agent to place or it already stands on the mesh. Otherwise it
// samples a mesh point within kRejoinReach and warps there, or returns false when none is found.
// The behaviour loops ignore the result, so a soldier that cannot rejoin simply tries again on the
// next pass.
bool AI::KeepOnMesh() {
  if (!agent || agent->isOnNavMesh()) return true;
  iron::NavMeshHit hit;
  if (!iron::NavMesh::SamplePosition(transform().position(), kRejoinReach, &hit)) return false;
  return agent->Warp(hit.position);
}

// ---- spawn ---------------------------------------------------------------------------------

iron::Routine AI::SpawnNPC() {
  co_await iron::Wait(kSpawnDelay);  // 1. the level controller's settings are in place now
  // Cleared on each run, because StandWatch and Patrol start this routine again when huntPlayer
  // becomes set.
  stranded_ = false;
  agent = gameObject().GetComponent<iron::NavMeshAgent>();  // 2.
  if (!agent) {
    iron::Log::Error("soldier ", gameObject().Path(), ": no NavMeshAgent on the soldier");
    stranded_ = true;
    co_return;
  }
  agent->SetEnabled(false);
  agent->SetEnabled(true);
  agent->speed = runSpeed;
  agent->acceleration = kAgentAcceleration;
  // 3. A mesh still baking (windowed play bakes it while the first frames are drawn): the
  // soldier stands idle where it is and starts when the mesh comes; agents attach to it then.
  while (!agent->isOnNavMesh() && iron::NavMesh::baking()) co_await iron::NextFrame();
  // One more frame is granted once no bake is running, so an agent that attaches a frame late is
  // not written off as stranded.
  if (!agent->isOnNavMesh()) {
    co_await iron::NextFrame();
    if (!agent->isOnNavMesh()) {
      iron::Log::Warning(kNoNavmeshMessage);
      stranded_ = true;
      co_return;
    }
  }
  spawnTime = Now();  // 4.
  StartRoutine(PlayFootSteps());
  if (objectWithAnims && objectWithAnims.get() != &transform()) StartRoutine(UpdateModelYaw());

  // A hunter skips patrol and guard: AttackTarget starts as a routine of its own, not awaited, and
  // this one ends. attackRange itself is overwritten, so its earlier value is not there to return
  // to.
  if (huntPlayer) {  // 5.
    factionNum = 2;
    target = playerTransform;
    targetEyeHeight = kHearingLift;
    if (target) lastVisibleTargetPosition = target->position() + target->up() * kHearingLift;
    attackRange = kHuntRange;
    StartRoutine(AttackTarget());
    speedAmt = runSpeed;
    if (playerObj) TravelToPoint(playerObj->transform().position());
    co_return;
  }

  if (!standWatch && waypointGroup) {  // 6.
    if (waypointGroup->wayPoints.empty()) waypointGroup->Collect();
    const auto& route = waypointGroup->wayPoints;
    // firstWaypoint counts from 1. On a route of 4, the value 1 gives index 0, while 0 and 5 give
    // -1 and 4 and are refused; an empty route refuses every value.
    const int index = firstWaypoint - 1;
    if (index < 0 || index >= int(route.size())) {
      // The route cannot be walked (empty, or the first waypoint is not on it): the soldier
      // guards where it stands instead of standing there with no behaviour at all.
      iron::Log::Warning("soldier ", gameObject().Path(), ": firstWaypoint ", firstWaypoint,
                         " is not on its route of ", route.size(), " waypoints; it stands guard");
    } else if (iron::Transform* first = route[size_t(index)].get()) {
      // Must be set before Patrol starts, since Patrol hands over to StandWatch when curWayPoint
      // is empty.
      curWayPoint = first;
      speedAmt = runSpeed;
      startPosition = first->position();
      TravelToPoint(first->position());
      StartRoutine(Patrol());
      co_return;
    }
  }

  // Also reached when the chosen route entry is null; startPosition then keeps its earlier value
  // and is the post to guard.
  TravelToPoint(startPosition);  // 7.
  StartRoutine(StandWatch());
}

// ---- guard ---------------------------------------------------------------------------------

iron::Routine AI::StandWatch() {
  for (;;) {
    ++passes_;
    // The return matters as much as the start: without it this loop would go on steering the
    // soldier beside the new routine.
    if (huntPlayer) {  // 1.
      StartRoutine(SpawnNPC());
      co_return;
    }
    KeepOnMesh();
    attackRangeAmt = attackRange;  // 2.
    CanSeeTarget();
    // Run waits for the attack to end, so guarding pauses and then resumes within this same pass.
    // Either heard flag is enough to enter, even with no target.
    if ((target && targetVisible) || heardPlayer || heardTarget)  // 3.
      co_await iron::Run(AttackTarget());

    const float now = Now();
    // Shoot sets attackTime kAttackingFor ahead, and until it has passed the soldier neither walks
    // back to its post nor follows the player.
    if (attackTime < now) {  // 4.
      const glm::vec3 here = transform().position();
      const float fromPost = glm::distance(startPosition, here);
      const float fromPlayer =
          playerObj ? glm::distance(playerObj->transform().position(), here) : 0.0f;
      if ((!followPlayer || orderedMove) && fromPost > pickNextDestDist) {
        speedAmt = orderedMove ? runSpeed : walkSpeed;
        InitializeAnim();
        TravelToPoint(startPosition);
      } else if (followPlayer && !orderedMove && playerObj && fromPlayer > pickNextDestDist) {
        // With pickNextDestDist at 2, a follower 5 away runs, one 3 away walks and one 1 away
        // halts. The change to walking waits until kWalkAfterRun has passed since the last run, so
        // the speed does not flip back and forth around a distance of 4.
        if (fromPlayer > 2 * pickNextDestDist) {
          speedAmt = runSpeed;
          lastRunTime = now;
        } else if (now > lastRunTime + kWalkAfterRun) {
          speedAmt = walkSpeed;
        }
        InitializeAnim();
        TravelToPoint(playerObj->transform().position());
      } else {
        Halt();
      }
    }
    if (animInit)  // 5.
      co_await iron::NextFrame();
    else
      co_await iron::Wait(kPassSeconds);
  }
}

// ---- patrol --------------------------------------------------------------------------------

iron::Routine AI::Patrol() {
  for (;;) {
    ++passes_;
    if (huntPlayer) {  // 1.
      StartRoutine(SpawnNPC());
      co_return;
    }
    if (!curWayPoint || !waypointGroup) {  // 2.
      StartRoutine(StandWatch());
      co_return;
    }
    KeepOnMesh();
    const auto& route = waypointGroup->wayPoints;  // 3.
    const glm::vec3 p = curWayPoint->position();
    const glm::vec3 here = transform().position();
    const float d = glm::distance(p, here);
    const int n = int(route.size());
    int i = -1;
    // The index stays -1 when curWayPoint is not on the route; a waypoint listed twice gives its
    // last place.
    for (int k = 0; k < n; ++k)
      if (route[size_t(k)].get() == curWayPoint.get()) i = k;

    bool settle = false;
    // At the last waypoint of a one-time patrol PickNextWaypoint is not asked: the soldier keeps
    // walking until it is near enough, then settles.
    if (patrolOnce && i == n - 1) {  // 4.
      settle = d < pickNextDestDist;
    } else if (d < pickNextDestDist) {  // 5.
      if (n == 1) {
        settle = true;
      } else if (iron::Transform* next = PickNextWaypoint(i)) {
        // p and d still describe the waypoint just reached, so travel in this pass uses the old
        // point and the next pass heads for the new one.
        curWayPoint = next;
        if (spawned) walkOnPatrol = true;
      } else {
        // The waypoint walked to is no longer on the route: guard here rather than stop dead.
        iron::Log::Warning("soldier ", gameObject().Path(), ": its waypoint left the route; it stands guard");
        settle = true;
      }
    }
    if (settle) {
      speedAmt = 0;
      // The waypoint reached becomes the post that StandWatch returns to, in place of the earlier
      // startPosition.
      startPosition = p;
      StartRoutine(StandWatch());
      co_return;
    }

    attackRangeAmt = attackRange;  // 6.
    CanSeeTarget();
    if ((target && targetVisible) || heardPlayer || heardTarget) {  // 7.
      co_await iron::Run(AttackTarget());
    } else if (attackTime < Now()) {  // 8.
      if (!orderedMove && followPlayer) {
        const float fromPlayer =
            playerObj ? glm::distance(playerObj->transform().position(), here) : 0.0f;
        if (playerObj && fromPlayer > pickNextDestDist) {
          if (fromPlayer > 2 * pickNextDestDist) {
            speedAmt = runSpeed;
            lastRunTime = Now();
          } else if (Now() > lastRunTime + kWalkAfterRun) {
            speedAmt = walkSpeed;
          }
          TravelToPoint(playerObj->transform().position());
        } else {
          Halt();
        }
      } else if (orderedMove == followPlayer) {
        // Following without an order was handled above, so equal flags here mean the route goes
        // on. What remains is orderedMove without followPlayer: run to startPosition, then guard
        // there.
        speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
        TravelToPoint(p);
      } else if (glm::distance(startPosition, here) > pickNextDestDist) {
        speedAmt = runSpeed;
        TravelToPoint(startPosition);
      } else {
        Halt();
        StartRoutine(StandWatch());
        co_return;
      }
    }
    co_await iron::Wait(kPassSeconds);  // 9.
  }
}

// ---- attack --------------------------------------------------------------------------------

iron::Routine AI::AttackTarget() {
  // The wait is the full kLevelWarmUp, not the rest of it: with a warm-up of 2, an attack begun at
  // 1.5 goes on at 3.5.
  if (iron::Time::timeSinceLevelLoad() < kLevelWarmUp) co_await iron::Wait(kLevelWarmUp);  // 1.
  for (;;) {
    ++passes_;
    const bool soldierGone = TargetAIComponent && !TargetAIComponent->isActiveAndEnabled();
    // The heard flags are cleared because the guard and patrol loops enter on either one alone and
    // would come straight back here. A hunter ignores a disabled target component and stops only
    // when the target is empty.
    if (!target || (soldierGone && !huntPlayer)) {  // 2.
      heardPlayer = heardTarget = false;
      timeout = 0;
      TargetAIComponent = nullptr;
      co_return;
    }
    KeepOnMesh();
    const float d = glm::distance(transform().position(), target->position());  // 3.
    if (huntPlayer) {  // 4.
      InitializeAnim();
      target = playerTransform;
      speedAmt = runSpeed;
      if (playerTransform) TravelToPoint(playerTransform->position());
    } else {  // 5.
      const bool atPlayer = (playerTransform && target == playerTransform.get()) ||
                            (target && target == activePlayer());
      if (heardPlayer && atPlayer) {
        InitializeAnim();
        speedAmt = runSpeed;
        SearchTarget();
      }
      if (heardTarget) {
        InitializeAnim();
        speedAmt = runSpeed;
        SearchTarget();
      }
      // Measured against the distance taken at the start of the pass. A hunter never gets to this
      // test, so range does not end a hunt.
      if (d > attackRangeAmt) {
        target = nullptr;
        speedAmt = walkSpeed;
        co_return;
      }
    }
    if (!target) {  // the player's body went away this pass: the next pass ends the attack
      co_await iron::NextFrame();
      continue;
    }
    // A pursuer aims at the active player's own position; otherwise the aim point is the target's
    // position raised by targetEyeHeight along its up axis.
    iron::Transform* active = activePlayer();  // 6.
    if (pursueTarget && active)
      lastVisibleTargetPosition = active->position();
    else
      lastVisibleTargetPosition = target->position() + target->up() * targetEyeHeight;

    CanSeeTarget();  // 7.
    const float now = Now();
    if (target && targetVisible) {  // 8.
      // Each sighting moves the deadline on. Last seen at 10 with kSearchSeconds at 4, the soldier
      // still searches at 13 and gives up on the first pass at 14 or later.
      timeout = now + kSearchSeconds;
      if (d > shootRange) {
        if (!huntPlayer) SearchTarget();
      } else {
        // The turning flag keeps a second rotation from being started over one still running.
        if (!turning) StartRoutine(RotateTowards(lastVisibleTargetPosition, 20, 2, true));
        speedAmt = 0;
        SetSpeed(0);
        if (agent) agent->speed = 0;
      }
      InitializeAnim();
      speedAmt = runSpeed;
      const glm::vec3 eye = transform().position() + transform().up() * eyeHeight;
      glm::vec3 flat = lastVisibleTargetPosition - eye;
      // Height is dropped so that a target above or below does not widen the angle compared with
      // shootAngle.
      flat.y = 0;
      const glm::vec3 facing = transform().forward();
      // Stays at 180 when the aim point is straight above or below, where the flat direction has
      // no length to normalize; the shot is then held for any shootAngle up to 180.
      float a = 180;
      if (glm::length(flat) > 1e-6f)
        a = glm::degrees(glm::angle(glm::normalize(flat), glm::normalize(facing)));
      if (d < shootRange && a < shootAngle) {
        // Awaiting Shoot keeps this loop from moving the soldier during the sequence. If
        // attackFinished is false, a sequence is still open and the soldier only stands still.
        if (attackFinished) {
          co_await iron::Run(Shoot());
        } else {
          speedAmt = 0;
          SetSpeed(0);
          StopAgent();
        }
      }
    } else if (!huntPlayer && attackFinished) {  // 9.
      if (timeout <= now) {
        heardPlayer = heardTarget = false;
        speedAmt = 0;
        SetSpeed(0);
        StopAgent();
        target = nullptr;
        co_return;
      }
      InitializeAnim();
      speedAmt = runSpeed;
      SetSpeed(runSpeed);
      SearchTarget();
    }
    if (animInit)  // 10.
      co_await iron::NextFrame();
    else
      co_await iron::Wait(kPassSeconds);
  }
}

// ---- one shot sequence ---------------------------------------------------------------------

iron::Routine AI::Shoot() {
  // Closes the gate that AttackTarget tests. Every path through this routine must reopen it at the
  // end: while it is false, AttackTarget neither starts another shot nor gives up an unseen
  // target.
  attackFinished = false;  // 1.
  speedAmt = 0;
  SetSpeed(0);
  StopAgent();
  if (AnimatorComponent) {
    AnimatorComponent->SetInteger("AnimState", 3);
    AnimatorComponent->SetTrigger("Attack");
  }
  co_await iron::Wait(delayShootTime);  // 2.
  if (weapon) {  // 3.
    weapon->Fire();
  } else if (!stranded_) {
    // Without a weapon the sequence still ends, so the soldier does not freeze in its aim.
    iron::Log::Warning("soldier ", gameObject().Path(), ": no SoldierWeapon; the shot is skipped");
  }
  if (cancelAttackTaunt && vocalFx) vocalFx->Stop();
  attackTime = Now() + kAttackingFor;
  // With delayShootTime at 0.2 and shotDuration at 0.4, this pause lies between 0.6 and 1.35 s, so
  // soldiers who fire together drift apart.
  co_await iron::Wait(delayShootTime + iron::Random::Range(shotDuration, shotDuration + kShotPauseSpread));  // 4.
  attackFinished = true;  // 5.
  if (AnimatorComponent) AnimatorComponent->SetInteger("AnimState", 0);
}

}  // namespace Robot

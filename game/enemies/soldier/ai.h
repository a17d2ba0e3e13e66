// game/enemies/soldier/ai.h — the soldier brain `AI` and its patrol route, `WaypointGroup`.
//
// A soldier is one object carrying: this brain, a NavMeshAgent (engine/nav) that walks it over
// the navigation mesh, a SoldierWeapon (kits/weapons) that fires its bursts, the weapons kit's
// Damage (hit points, death report "robot") and its animated model (Model + Animator with the
// parameters "AnimState" 0 idle / 1 walk / 2 run / 3 attack and the trigger "Attack").
//
// The brain stands guard, patrols a route or hunts the player: it listens for and looks for a
// target (CanSeeTarget), runs toward it (SearchTarget, TravelToPoint), turns toward it
// (RotateTowards) and fires (Shoot). Its behaviour lives in routines on the engine's coroutine
// routines, one pass every 0.3 s of game time:
//
//   Spawning  --SpawnNPC-->  Stranded | Hunting (AttackTarget alone) | Patrolling | Guarding
//   Guarding / Patrolling  --target seen or heard-->  Engaging (AttackTarget, the caller waits)
//   Engaging / Hunting  --in range and facing-->  Shooting (Shoot, the attack waits)
//
// Goes in: the player form manager (`activePlayer`, `targeteye`, `isswith`, `OnChangePlayer`),
// the level controller's spawn settings (`huntPlayer`, `walkOnPatrol`, `waypointGroup`), the
// commands CommandNPC / GoToPosition / ChangeFaction, "ApplyDamage" (a hit reaction only; the
// Damage component keeps the hit points). Comes out: agent orders, animator parameters,
// footsteps and voice lines on two audio sources made at run time, the weapon's shots (its hits
// send "Onhit" to the form manager's object), debug lines when `drawDebugGizmos` or
// AI::debugDrawAll is on.
//
// Times are game-clock seconds (iron::Time::time()); distances world metres; angles degrees.
// Implementation: ai.cpp (set-up, perception, commands), ai_routines.cpp (the behaviour
// routines), ai_motion.cpp (movement primitives, footsteps, model heading, debug drawing).
// Depends on engine/core, nav, physics, anim, audio, render (debug lines), kits/weapons, and the
// form manager's header (game/player links this module, not the other way round).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"
#include "kits/weapons/soldier_weapon.h"

namespace iron {
struct RaycastHit;
class AudioClip;
class Animator;
class AudioSource;
class GameObject;
class NavMeshAgent;
class Transform;
}  // namespace iron

namespace Robot {

class ControllerSwitchManager;  // game/player/controller_switch_manager.h
class WaypointGroup;

class AI : public iron::Component, public weapons::SoldierAim {
  IRON_COMPONENT(AI)

 public:
  // ---- the game's constants, named once ----
  static constexpr const char* kNoNavmeshMessage =
      "<color=red>NPC can't find Navmesh:</color> Please bake Navmesh for this scene or "
      "reposition NPC closer to navmesh.";
  static constexpr uint32_t kSearchLayers = 1059841;  // layers 0, 10, 11, 13, 20
  static constexpr float kWarmUp = 1.0f;           // [s] perception off after spawnTime
  static constexpr float kSearchSeconds = 6.0f;    // [s] a lost target is searched this long
  static constexpr float kHearingLift = 0.25f;     // [m] the player's hearing point above its origin
  static constexpr float kPointBlank = 2.0f;       // [m] a player this close is always taken
  static constexpr float kBehindDot = -0.45f;      // facing·direction below this: behind the soldier
  static constexpr float kHuntRange = 2048.0f;     // [m] attackRange of a hunting soldier
  static constexpr float kAttackingFor = 2.0f;     // [s] attackTime lies this far after a shot
  static constexpr float kPassSeconds = 0.3f;      // [s] one behaviour pass
  static constexpr float kSpawnDelay = 0.1f;       // [s] before the spawn routine reads settings
  static constexpr float kAgentAcceleration = 60;  // [m/s²] set at spawn
  static constexpr float kLevelWarmUp = 1.0f;      // [s] an early attack waits this long
  static constexpr float kWalkAfterRun = 2.0f;     // [s] a follower walks again after running
  static constexpr float kCommandGap = 0.5f;       // [s] at most one follow/stay toggle per gap
  static constexpr float kYawRate = 180.0f;        // [deg/s] model heading change
  // Sound behaviour where the game had none: a soldier whose agent lost the mesh (a car pushed
  // it off, a script put it there) looks for the mesh this far around on every pass.
  static constexpr float kRejoinReach = 6.0f;  // [m]
  // The sight line looks past at most this many parts of the soldier's own body, each by a
  // little more than where it met it.
  static constexpr int kMaxOwnParts = 8;
  static constexpr float kPastOwnPart = 1e-3f;  // [m]

  // Every soldier draws its debug view (the game's debug key or --debug-soldiers turns it on).
  static inline bool debugDrawAll = false;

  // Raised by a soldier that leaves the level by its random draw at its start step, just before
  // it goes: the level stops counting it (it will never die to be counted off). Static, so that
  // a listener hears every soldier without knowing each; listeners remove themselves when they go.
  static inline iron::Event<AI*> LeftAtStart;

  // ---- links to other parts ----
  iron::Ref<ControllerSwitchManager> controllerSwitch;  // scene (required); see OnEnable
  iron::Ref<iron::GameObject> playerObj;                // set on activation
  iron::Ref<iron::Transform> playerTransform;           // set on activation, on every player change
  iron::Ref<iron::Transform> myTransform;               // set on activation
  iron::Ref<iron::NavMeshAgent> agent;                  // set at the start step and at spawn
  iron::Ref<iron::Transform> objectWithAnims;           // scene; falls back to myTransform
  iron::Ref<iron::Animator> AnimatorComponent;          // set on activation
  iron::Ref<weapons::SoldierWeapon> weapon;             // set on activation
  iron::Ref<iron::AudioSource> footstepsFx;             // created on activation
  iron::Ref<iron::AudioSource> vocalFx;                 // created on activation

  // ---- mode settings ----
  bool huntPlayer = false;                 // hunts the player across the whole level
  bool standWatch = false;                 // guard the start point even with a route
  iron::Ref<WaypointGroup> waypointGroup;  // patrol route; none: no route
  int32_t firstWaypoint = 1;               // one-based index of the first waypoint
  bool patrolOnce = false;                 // stop for good at the last waypoint
  bool walkOnPatrol = true;                // walk (true) or run (false) between waypoints
  int32_t factionNum = 1;                  // 1 is friendly to the player; others are hostile
  bool followOnUse = false;                // answers the player's commands
  bool spawned = false;                    // becoming active does not restart the behaviour
  float randomSpawnChance = 1;             // [0..1] chance to stay in the level at the start step
  bool drawDebugGizmos = false;            // this soldier draws its debug view

  // ---- tuning ----
  float runSpeed = 6;            // [m/s]
  float walkSpeed = 1;           // [m/s]
  float pickNextDestDist = 2.5f; // [m] arrival distance (waypoints, post, followed player)
  float shootRange = 15;         // [m] stops to shoot within this distance
  float attackRange = 30;        // [m] base sight range
  float listenRange = 30;        // [m] hearing range
  float shootAngle = 3;          // [deg] largest heading error at which it fires
  float delayShootTime = 0.35f;  // [s] attack animation to shot, and part of the pause after
  float shotDuration = 0;        // [s] base of the pause after a shot
  float eyeHeight = 1;           // [m] eye above the origin
  float idleYaw = 0;             // [deg] model heading while standing
  float movingYaw = 0;           // [deg] model heading while moving
  float footStepVol = 0.5f;      // [0..1]
  float walkStepTime = 1;        // [s] footstep interval walking
  float runStepTime = 1;         // [s] footstep interval running
  float vocalVol = 0.7f;         // [0..1]
  int32_t jokeActivate = 33;     // rapid commands before the joke line
  bool cancelAttackTaunt = false;  // a shot stops any voice line

  // ---- sounds (clip names, content/sounds) ----
  std::vector<std::string> footSteps;
  std::string stayFx1, stayFx2, followFx1, followFx2, jokeFx, jokeFx2;

  // ---- perception state ----
  iron::Ref<iron::Transform> target;
  iron::Ref<AI> TargetAIComponent;
  float targetEyeHeight = 0;  // [m]
  bool targetVisible = false;
  bool pursueTarget = false;
  bool heardPlayer = false;
  bool heardTarget = false;
  float timeout = 0;  // [s game]
  glm::vec3 lastVisibleTargetPosition{0.0f};
  glm::vec3 targetPos{0.0f};
  float targetDistance = 0;
  glm::vec3 targetDirection{0.0f};
  // The last sight line's hits, nearest first, up to the one that decided: parts of this
  // soldier, then the target or what blocks it (empty: nothing in between). Kept: no allocation.
  std::vector<iron::RaycastHit> hits;
  bool sightBlocked = false;
  float attackRangeAmt = 30;  // [m] sight range in effect
  iron::LayerMask searchMask{0};
  glm::vec3 upVec{0, 1, 0};
  float spawnTime = 0;  // [s game]

  // ---- behaviour state ----
  float speedAmt = 1;  // [m/s]
  float lastRunTime = 0;
  glm::vec3 startPosition{0.0f};
  iron::Ref<iron::Transform> curWayPoint;
  bool countBackwards = false;
  bool attackFinished = true;
  float attackTime = -16;
  bool turning = false;
  bool cancelRotate = false;
  bool followPlayer = false;
  bool orderedMove = false;
  bool animInit = false, animInitialized = false;
  float stepInterval = 0;  // [s]; -1 standing
  float yawAmt = 0;        // [deg]
  float commandedTime = 0, talkedTime = 0;
  int32_t jokeCount = 0;
  float jokePlaying = 0;

  // ---- perception and search (ai.cpp) ----
  void CanSeeTarget();
  void SearchTarget();
  void ChangeFaction(int32_t factionChange);
  void ControllerSwitch_OnChangePlayer();

  // ---- behaviour routines (ai_routines.cpp) ----
  iron::Routine SpawnNPC();
  iron::Routine StandWatch();
  iron::Routine Patrol();
  iron::Routine AttackTarget();
  iron::Routine Shoot();
  void InitializeAnim();

  // ---- movement and commands (ai_motion.cpp) ----
  void TravelToPoint(const glm::vec3& position);
  void SetSpeed(float speed);
  iron::Routine RotateTowards(glm::vec3 position, float rotationSpeed, float turnTimer,
                              bool attacking);
  // The next waypoint after index `i` (zero-based); null when `i` lies outside the route.
  iron::Transform* PickNextWaypoint(int32_t i);
  iron::Routine PlayFootSteps();
  iron::Routine UpdateModelYaw();
  void CommandNPC();
  void GoToPosition(const glm::vec3& position, bool runToPos);
  void DrawDebug() const;

  // "ApplyDamage": the soldier flinches (Damage, on the same object, takes the hit points).
  void ApplyDamage(int32_t amount);

  // ---- what the weapon reads (weapons::SoldierAim) ----
  bool ShotTargetValid() const override;
  glm::vec3 ShotAimPoint() const override { return lastVisibleTargetPosition; }
  glm::vec3 ShotAimLift() const override;
  float ShotEyeHeight() const override { return eyeHeight; }
  iron::LayerMask ShotMask() const override { return searchMask; }
  iron::GameObject* ShotHitReceiver() const override;

  // ---- the form manager's view, safe without one ----
  iron::Transform* activePlayer() const;
  bool playerSwitching() const;

  // ---- life cycle ----
  AI();
  ~AI() override;
  void OnEnable() override;
  void OnStart() override;
  void OnUpdate() override;  // debug drawing only
  void OnDestroy() override;

  // ---- facts the tests read ----
  int behaviourPasses() const { return passes_; }
  bool stranded() const { return stranded_; }

 private:
  float Now() const;
  glm::vec3 Eye() const;
  void Halt();
  void StopAgent();
  // The target's pose is still worth aiming at: the player's body, or a soldier whose brain is on.
  bool TargetIsLive() const;
  // Whether `node` is `root` or lies below it.
  static bool IsPartOf(const iron::Transform* node, const iron::Transform* root);
  void PlayVoice(const std::string& clip);
  bool JokePlaying() const;
  float ClipLength(const std::string& clip) const;
  // A line cast from `a` to `b` against the search layers meets something other than this soldier
  // and its target.
  bool LineBlocked(const glm::vec3& a, const glm::vec3& b) const;
  // The sight line from `eye` along targetDirection, targetDistance long, meets something other
  // than this soldier before the target; fills `hits`.
  bool SightLineBlocked(const glm::vec3& eye);
  // Takes the agent back onto the mesh when it was pushed off; false when there is none near.
  bool KeepOnMesh();
  // The pacing wait of the guard and attack routines.
  float PacingSeconds() const { return animInit ? 0.0f : kPassSeconds; }
  void RestartBehaviour();

  std::vector<std::shared_ptr<const iron::AudioClip>> footStepClips_;  // footSteps, loaded at spawn
  bool subscribed_ = false;
  ControllerSwitchManager* subscribedTo_ = nullptr;
  bool stranded_ = false;
  int passes_ = 0;
};

// Turns every soldier's debug view on and off: the key `key` in play, or IRONSHIFT_DEBUG_SOLDIERS=1
// in the environment at the start. Off by default. Lives once in the game scene.
class SoldierDebugView : public iron::Component {
  IRON_COMPONENT(SoldierDebugView)

 public:
  std::string key = "F3";
  bool startOn = false;  // scene: on from the start

  void Toggle();     // operation "Toggle"
  void SetOn(bool on);
  void OnStart() override;
  void OnUpdate() override;
};

// The dead soldier left by a soldier's Damage (its death effect): it plays its fall, lies there
// for `seconds` of game time, then removes itself.
class SoldierCorpse : public iron::Component {
  IRON_COMPONENT(SoldierCorpse)

 public:
  float seconds = 4;  // [s game] from the fall to removal

  void OnStart() override;

 private:
  iron::Routine RemoveLater();
};

// A patrol route: its own child nodes, in child order, collected at its start step.
class WaypointGroup : public iron::Component {
  IRON_COMPONENT(WaypointGroup)

 public:
  std::vector<iron::Ref<iron::Transform>> wayPoints;  // filled at the start step

  // Collects the children (the start step calls it; a soldier that starts first calls it too).
  void Collect();
  void OnStart() override;

 private:
  bool collected_ = false;
};

}  // namespace Robot

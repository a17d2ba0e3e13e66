// game/enemies/soldier/ai.cpp — the brain's set-up, perception, search step and faction; see ai.h.
#include "game/enemies/soldier/ai.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "game/player/controller_switch_manager.h"

namespace Robot {

IRON_REGISTER(AI) {
  t.Field<&AI::controllerSwitch>("controllerSwitch");
  t.Field<&AI::objectWithAnims>("objectWithAnims");
  t.Field<&AI::huntPlayer>("huntPlayer");
  t.Field<&AI::standWatch>("standWatch");
  t.Field<&AI::waypointGroup>("waypointGroup");
  t.Field<&AI::firstWaypoint>("firstWaypoint");
  t.Field<&AI::patrolOnce>("patrolOnce");
  t.Field<&AI::walkOnPatrol>("walkOnPatrol");
  t.Field<&AI::factionNum>("factionNum");
  t.Field<&AI::followOnUse>("followOnUse");
  t.Field<&AI::spawned>("spawned");
  t.Field<&AI::randomSpawnChance>("randomSpawnChance");
  t.Field<&AI::drawDebugGizmos>("drawDebugGizmos");
  t.Field<&AI::runSpeed>("runSpeed");
  t.Field<&AI::walkSpeed>("walkSpeed");
  t.Field<&AI::pickNextDestDist>("pickNextDestDist");
  t.Field<&AI::shootRange>("shootRange");
  t.Field<&AI::attackRange>("attackRange");
  t.Field<&AI::listenRange>("listenRange");
  t.Field<&AI::shootAngle>("shootAngle");
  t.Field<&AI::delayShootTime>("delayShootTime");
  t.Field<&AI::shotDuration>("shotDuration");
  t.Field<&AI::eyeHeight>("eyeHeight");
  t.Field<&AI::idleYaw>("idleYaw");
  t.Field<&AI::movingYaw>("movingYaw");
  t.Field<&AI::footStepVol>("footStepVol");
  t.Field<&AI::walkStepTime>("walkStepTime");
  t.Field<&AI::runStepTime>("runStepTime");
  t.Field<&AI::vocalVol>("vocalVol");
  t.Field<&AI::jokeActivate>("jokeActivate");
  t.Field<&AI::cancelAttackTaunt>("cancelAttackTaunt");
  t.Field<&AI::footSteps>("footSteps");
  t.Field<&AI::stayFx1>("stayFx1");
  t.Field<&AI::stayFx2>("stayFx2");
  t.Field<&AI::followFx1>("followFx1");
  t.Field<&AI::followFx2>("followFx2");
  t.Field<&AI::jokeFx>("jokeFx");
  t.Field<&AI::jokeFx2>("jokeFx2");
  // Perception and behaviour state: scenarios and the debug view read them.
  t.Field<&AI::playerTransform>("playerTransform");
  t.Field<&AI::target>("target");
  t.Field<&AI::targetEyeHeight>("targetEyeHeight");
  t.Field<&AI::targetVisible>("targetVisible");
  t.Field<&AI::pursueTarget>("pursueTarget");
  t.Field<&AI::heardPlayer>("heardPlayer");
  t.Field<&AI::heardTarget>("heardTarget");
  t.Field<&AI::timeout>("timeout");
  t.Field<&AI::lastVisibleTargetPosition>("lastVisibleTargetPosition");
  t.Field<&AI::sightBlocked>("sightBlocked");
  t.Field<&AI::attackRangeAmt>("attackRangeAmt");
  t.Field<&AI::searchMask>("searchMask");
  t.Field<&AI::spawnTime>("spawnTime");
  t.Field<&AI::speedAmt>("speedAmt");
  t.Field<&AI::startPosition>("startPosition");
  t.Field<&AI::curWayPoint>("curWayPoint");
  t.Field<&AI::countBackwards>("countBackwards");
  t.Field<&AI::attackFinished>("attackFinished");
  t.Field<&AI::attackTime>("attackTime");
  t.Field<&AI::turning>("turning");
  t.Field<&AI::cancelRotate>("cancelRotate");
  t.Field<&AI::followPlayer>("followPlayer");
  t.Field<&AI::orderedMove>("orderedMove");
  t.Field<&AI::stepInterval>("stepInterval");
  t.Field<&AI::yawAmt>("yawAmt");
  t.Field<&AI::jokeCount>("jokeCount");
  t.Op<&AI::CanSeeTarget>("CanSeeTarget");
  t.Op<&AI::SearchTarget>("SearchTarget");
  t.Op<&AI::ChangeFaction>("ChangeFaction");
  t.Op<&AI::CommandNPC>("CommandNPC");
  t.Op<&AI::ApplyDamage>("ApplyDamage");
  t.Op<&AI::ControllerSwitch_OnChangePlayer>("ControllerSwitch_OnChangePlayer");
}

IRON_REGISTER(WaypointGroup) {
  t.Field<&WaypointGroup::wayPoints>("wayPoints");
}

IRON_REGISTER(SoldierCorpse) {
  t.Field<&SoldierCorpse::seconds>("seconds");
}

void SoldierCorpse::OnStart() {
  StartRoutine(RemoveLater());
}

iron::Routine SoldierCorpse::RemoveLater() {
  co_await iron::Wait(seconds);
  iron::Destroy(&gameObject());
}

void WaypointGroup::Collect() {
  wayPoints.clear();
  for (iron::Transform* child : transform().children()) wayPoints.push_back(child);
  collected_ = true;
}

void WaypointGroup::OnStart() {
  Collect();
}

AI::AI() {
  hits.reserve(kMaxOwnParts);  // the sight line's hits: never more than that
}
AI::~AI() = default;

float AI::Now() const {
  return static_cast<float>(iron::Time::time());
}

glm::vec3 AI::Eye() const {
  return transform().position() + upVec * eyeHeight;
}

iron::Transform* AI::activePlayer() const {
  return controllerSwitch ? controllerSwitch->activePlayer.get() : nullptr;
}

bool AI::playerSwitching() const {
  return controllerSwitch && controllerSwitch->isswith;
}

bool AI::IsPartOf(const iron::Transform* node, const iron::Transform* root) {
  return node && root && node->IsChildOf(*root);
}

bool AI::TargetIsLive() const {
  if (!target) return false;
  if (playerTransform && target == playerTransform.get()) return true;
  return TargetAIComponent && TargetAIComponent->isActiveAndEnabled();
}

float AI::ClipLength(const std::string& clip) const {
  if (clip.empty()) return 0;
  const iron::AudioClip::Ptr c = iron::AudioClip::Load(clip);
  return c ? c->length() : 0.0f;
}

// ---- life cycle ----------------------------------------------------------------------------

namespace {
iron::AudioSource* AddSoldierSource(iron::GameObject& o, float volume) {
  auto* s = o.AddComponent<iron::AudioSource>();
  s->playOnAwake = false;
  s->spatialBlend = 1;
  s->volume = volume;
  s->pitch = 1;
  s->dopplerLevel = 0;
  s->maxDistance = 10;
  s->rolloffMode = iron::RolloffMode::Linear;
  return s;
}
}  // namespace

void AI::OnEnable() {
  // The form manager comes with the template; a template without it still finds the scene's one,
  // so that a soldier placed by hand does not stand there dead.
  if (!controllerSwitch) controllerSwitch = world().FindObjectOfType<ControllerSwitchManager>();
  if (!controllerSwitch) {
    iron::Log::Error("soldier ", gameObject().Path(),
                     ": AI.controllerSwitch is not set and the scene has no ControllerSwitchManager");
  }
  iron::Transform* active = activePlayer();
  playerObj = active ? &active->gameObject() : nullptr;  // 1.
  myTransform = &transform();
  upVec = {0, 1, 0};
  startPosition = transform().position();
  timeout = 0;
  if (!jokeFx.empty()) jokePlaying = -2.0f * ClipLength(jokeFx);  // 2.
  footstepsFx = AddSoldierSource(gameObject(), footStepVol);       // 3.
  vocalFx = AddSoldierSource(gameObject(), vocalVol);              // 4.
  searchMask = iron::LayerMask{kSearchLayers};                     // 5.
  if (!objectWithAnims) objectWithAnims = &transform();            // 6.
  AnimatorComponent = objectWithAnims->gameObject().GetComponent<iron::Animator>();
  playerTransform = playerObj ? &playerObj->transform() : nullptr;  // 7.
  weapon = gameObject().GetComponent<weapons::SoldierWeapon>();
  attackRangeAmt = attackRange;  // 8.
  if (AnimatorComponent) AnimatorComponent->SetInteger("AnimState", 0);
  if (!spawned) RestartBehaviour();  // 9.
}

void AI::RestartBehaviour() {
  StopAllRoutines();
  turning = false;
  cancelRotate = false;
  attackFinished = true;
  StartRoutine(SpawnNPC());
}

void AI::OnStart() {
  if (controllerSwitch) {  // 1.
    controllerSwitch->OnChangePlayer.Add(this, &AI::ControllerSwitch_OnChangePlayer);
    subscribedTo_ = controllerSwitch.get();
    subscribed_ = true;
  }
  agent = gameObject().GetComponent<iron::NavMeshAgent>();  // 2.
  if (iron::Random::Value() > randomSpawnChance) {  // 3.
    LeftAtStart.Raise(this);
    iron::Destroy(&gameObject());
  }
}

void AI::OnDestroy() {
  // The manager may already be gone when the whole scene goes: only a live one is told.
  if (subscribed_ && controllerSwitch && controllerSwitch.get() == subscribedTo_)
    controllerSwitch->OnChangePlayer.Remove(this, &AI::ControllerSwitch_OnChangePlayer);
  subscribed_ = false;
}

void AI::OnUpdate() {
  if (drawDebugGizmos || debugDrawAll) DrawDebug();
}

void AI::ControllerSwitch_OnChangePlayer() {
  if (!controllerSwitch) return;
  playerTransform = controllerSwitch->activePlayer;
  targetEyeHeight = controllerSwitch->targeteye;
}

void AI::ChangeFaction(int32_t factionChange) {
  target = nullptr;
  factionNum = factionChange;
}

void AI::ApplyDamage(int32_t) {
  if (AnimatorComponent && AnimatorComponent->HasParameter("Hit")) AnimatorComponent->SetTrigger("Hit");
}

// ---- perception ----------------------------------------------------------------------------

void AI::CanSeeTarget() {
  const float now = Now();
  if (now < spawnTime + kWarmUp) return;  // 1.

  // 2. A target gone inactive (the player's old body) is dropped, but not mid-transformation.
  if (!playerSwitching()) {
    const bool brainOff = TargetAIComponent && !TargetAIComponent->isActiveAndEnabled();
    const bool targetGone = target && !target->gameObject().activeInHierarchy();
    if (brainOff || targetGone) {
      target = nullptr;
      TargetAIComponent = nullptr;
      targetVisible = false;
      heardTarget = false;
      return;
    }
  }

  const glm::vec3 eye = Eye();

  // 3. Listening for the player: walls and facing do not matter.
  if (factionNum != 1 && playerTransform) {
    const glm::vec3 hearing = playerTransform->position() + upVec * kHearingLift;
    const float d = glm::distance(eye, hearing);
    const bool targetFree = !target || target == playerTransform.get();
    if (!heardPlayer && !huntPlayer && d < listenRange && targetFree) {
      target = playerTransform;
      targetEyeHeight = controllerSwitch ? controllerSwitch->targeteye : 0.0f;
      pursueTarget = true;
      timeout = now + kSearchSeconds;
      heardPlayer = true;
      return;
    }
    if (huntPlayer) {
      target = playerTransform;
      targetEyeHeight = kHearingLift;
    }
    if (d < kPointBlank && d < attackRangeAmt) {
      target = playerTransform;
      targetEyeHeight = controllerSwitch ? controllerSwitch->targeteye : 0.0f;
    }
  }

  // 4. Sight, for the player's body or a soldier whose brain is on.
  const bool aimsAtPlayer = target && playerTransform && target == playerTransform.get();
  const bool aimsAtSoldier = target && TargetAIComponent && TargetAIComponent->isActiveAndEnabled();
  if (aimsAtPlayer || aimsAtSoldier) {
    targetPos = target->position() + target->up() * targetEyeHeight;
    targetDistance = glm::distance(eye, targetPos);
    targetDirection = targetDistance > 0 ? (targetPos - eye) / targetDistance : glm::vec3(0.0f);
    if (targetDistance > attackRangeAmt) {
      sightBlocked = true;
    } else {
      const bool behind = !huntPlayer && timeout < now && aimsAtPlayer && !heardPlayer &&
                          glm::dot(targetDirection, transform().forward()) < kBehindDot;
      if (behind) {
        sightBlocked = true;
      } else {
        sightBlocked = SightLineBlocked(eye);
        if (!sightBlocked) {
          pursueTarget = target == activePlayer();
          targetVisible = true;
          return;
        }
        // 7. Blocked by an obstacle: a soldier target that fired lately is heard.
        if (TargetAIComponent && !huntPlayer && TargetAIComponent->attackTime > now &&
            glm::distance(transform().position(), TargetAIComponent->transform().position()) <
                listenRange) {
          timeout = now + kSearchSeconds;
          heardTarget = true;
        }
      }
    }
  }
  targetVisible = false;  // 5.
}

bool AI::SightLineBlocked(const glm::vec3& eye) {
  // Only the nearest thing along the line decides (the target: clear; anything else: blocked),
  // so the line is cast for its first hit, again past any part of this soldier, instead of
  // listing everything along it: through a crowd that would be dozens of soldiers every frame.
  hits.clear();
  glm::vec3 from = eye;
  float left = targetDistance;
  for (int i = 0; i < kMaxOwnParts; ++i) {
    iron::RaycastHit hit;
    if (!iron::Physics::Raycast(from, targetDirection, &hit, left, searchMask)) return false;
    hit.distance = targetDistance - left + hit.distance;
    hits.push_back(hit);
    const iron::Transform* node = &hit.gameObject->transform();
    if (IsPartOf(node, target.get())) return false;  // clear up to the target
    if (!IsPartOf(node, &transform())) return true;
    const float step = glm::distance(from, hit.point) + kPastOwnPart;
    from += targetDirection * step;
    left -= step;
    if (left <= 0) return false;
  }
  return true;  // a body of more parts than that along one line: taken as blocked
}

void AI::SearchTarget() {
  if (!attackFinished) return;  // 1.
  const bool chasesPlayer = target && ((playerTransform && target == playerTransform.get()) ||
                                       target == activePlayer());
  const bool chasesSoldier = TargetAIComponent && TargetAIComponent->isActiveAndEnabled();
  if (chasesPlayer || (chasesSoldier && target)) {  // 2.
    if (!huntPlayer) {
      speedAmt = runSpeed;
      TravelToPoint(target->position());
    }
    return;
  }
  timeout = 0;  // 3.
}

bool AI::LineBlocked(const glm::vec3& a, const glm::vec3& b) const {
  const glm::vec3 d = b - a;
  const float length = glm::length(d);
  if (length <= 0) return false;
  iron::RaycastHit hit;
  if (!iron::Physics::Raycast(a, d, &hit, length, searchMask)) return false;
  // The target's own body is where the line ends, not something in between.
  const iron::Transform* node = &hit.gameObject->transform();
  return !IsPartOf(node, &transform()) && !(target && IsPartOf(node, target.get()));
}

// ---- what the weapon reads -----------------------------------------------------------------

bool AI::ShotTargetValid() const {
  return TargetIsLive();
}

glm::vec3 AI::ShotAimLift() const {
  if (TargetAIComponent) return glm::vec3(0.0f);
  // The lift goes on the body the player has now (the body at activation may be folded away
  // into a car). Its eye height is the form's aim height; a body shorter than that is aimed at
  // a little below its top instead, so that shots at it do not all fly over.
  const iron::GameObject* body = playerTransform ? &playerTransform->gameObject() : playerObj.get();
  if (!body) return glm::vec3(0.0f);
  float lift = targetEyeHeight;
  if (const auto* collider = body->GetComponentInChildren<iron::Collider>()) {
    glm::vec3 lo, hi;
    if (collider->GetWorldBounds(lo, hi)) lift = std::min(lift, (hi.y - body->transform().position().y) * 0.85f);
  }
  return body->transform().up() * lift;
}

iron::GameObject* AI::ShotHitReceiver() const {
  return controllerSwitch ? &controllerSwitch->gameObject() : nullptr;
}

}  // namespace Robot

// kits/weapons/soldier_weapon.cpp — see soldier_weapon.h.
#include "kits/weapons/soldier_weapon.h"

#include <algorithm>

#include <glm/gtx/quaternion.hpp>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "kits/weapons/hold_fire.h"
#include "kits/weapons/incoming_fire.h"

namespace weapons {

namespace {
// Fires by ray in two paths that share ShootOnce: Fire takes the first shot and sets burstLeft_,
// and OnUpdate spends the remainder. Both measure their spacing from lastShot_. ShootOnce aims
// through the holder found in OnEnable, deals with the nearest foreign hit and passes both ends of
// the shot to Effects; without a holder it refuses to fire. The sounds, flash, tracer and impact
// are built once by MakeParts, at the start step or at the first shot if that comes sooner.
constexpr float kPushScale = 100.0f;  // force / (fixed step × this) pushes a hit body
constexpr float kSoundNear = 2.0f, kSoundFar = 60.0f;  // [m] the rifle's own source
constexpr const char* kTracerMaterial = "glow_orange";

// Searches depth first, testing a child before its own subtree, so the first match in that order
// wins. The root itself is not tested.
iron::Transform* FindNamed(iron::Transform& root, std::string_view name) {
  for (iron::Transform* c : root.children()) {
    if (c->gameObject().name() == name) return c;
    if (iron::Transform* t = FindNamed(*c, name)) return t;
  }
  return nullptr;
}

// Climbs from the object to the top of its hierarchy, because the tag may sit on an ancestor of
// the collider that was hit.
bool TaggedUp(const iron::GameObject& o, std::string_view tag) {
  for (const iron::Transform* t = &o.transform(); t; t = t->parent())
    if (t->gameObject().CompareTag(tag)) return true;
  return false;
}

// Turns the effect copy into a part of the weapon: played by code, never removed by itself.
iron::ParticleSystem* KeepEffect(iron::GameObject* copy) {
  if (!copy) return nullptr;
  auto* ps = copy->GetComponent<iron::ParticleSystem>();
  // A copy without a particle system yields null, which Effects treats as having no effect to
  // play.
  if (ps) {
    ps->playOnAwake = false;
    ps->destroyWhenDone = false;
    ps->Stop(true);
  }
  return ps;
}
}  // namespace

IRON_REGISTER(SoldierWeapon) {
  t.Field<&SoldierWeapon::fireInterval>("fireInterval");
  t.Field<&SoldierWeapon::burstSize>("burstSize");
  t.Field<&SoldierWeapon::randomShots>("randomShots");
  t.Field<&SoldierWeapon::inaccuracy>("inaccuracy");
  t.Field<&SoldierWeapon::closeRange>("closeRange");
  t.Field<&SoldierWeapon::force>("force");
  t.Field<&SoldierWeapon::tracerSeconds>("tracerSeconds");
  t.Field<&SoldierWeapon::tracerWidth>("tracerWidth");
  t.Field<&SoldierWeapon::pitchMin>("pitchMin");
  t.Field<&SoldierWeapon::pitchMax>("pitchMax");
  t.Field<&SoldierWeapon::volumeScale>("volumeScale");
  t.Field<&SoldierWeapon::muzzle>("muzzle");
  t.Field<&SoldierWeapon::muzzleName>("muzzleName");
  t.Field<&SoldierWeapon::fireSounds>("fireSounds");
  t.Field<&SoldierWeapon::audioSource>("audioSource");
  t.Field<&SoldierWeapon::muzzleFlash>("muzzleFlash");
  t.Field<&SoldierWeapon::impactEffect>("impactEffect");
  t.Field<&SoldierWeapon::shotsFired>("shotsFired");
  t.Field<&SoldierWeapon::playerHits>("playerHits");
  t.Field<&SoldierWeapon::lastHit>("lastHit");
  t.Op<&SoldierWeapon::Fire>("Fire");
}

SoldierWeapon::SoldierWeapon() {
  hits_.reserve(64);  // the shot ray's answers: grown once, not in play
}
SoldierWeapon::~SoldierWeapon() = default;

void SoldierWeapon::OnEnable() {
  holder_ = nullptr;
  // SoldierAim is a plain interface and not a component type, hence the cast over all components.
  // If several implement it, the last one is used.
  for (auto& c : gameObject().components())
    if (auto* aim = dynamic_cast<SoldierAim*>(c.get())) holder_ = aim;
  if (!audioSource) {
    auto* s = gameObject().AddComponent<iron::AudioSource>();
    s->playOnAwake = false;
    s->spatialBlend = 1;
    s->minDistance = kSoundNear;
    s->maxDistance = kSoundFar;
    s->rolloffMode = iron::RolloffMode::Linear;
    s->dopplerLevel = 0;
    audioSource = s;
  }
}

void SoldierWeapon::OnStart() {
  MakeParts();
}

void SoldierWeapon::MakeParts() {
  if (partsMade_) return;
  // Set before the work, so OnStart and an early first shot cannot build the parts twice.
  partsMade_ = true;
  fireClips_.clear();
  for (const std::string& name : fireSounds) fireClips_.push_back(iron::AudioClip::Load(name));
  // Must come before the effects are made: the flash is attached to this transform, or to the
  // weapon's own when no muzzle is found.
  if (!muzzle && !muzzleName.empty()) muzzle = FindNamed(transform(), muzzleName);
  iron::Transform& at = muzzle ? *muzzle : transform();
  if (muzzleFlash) flash_ = KeepEffect(iron::Instantiate(*muzzleFlash, at.position(), at.rotation(), &at));
  if (impactEffect)
    impact_ = KeepEffect(iron::Instantiate(*impactEffect, at.position(), at.rotation(), nullptr));
  // At the scene root: it is placed in world terms each shot, and the soldier's every step
  // need not reach it.
  iron::GameObject* tracer = world().CreateObject("Tracer", nullptr);
  auto* mr = tracer->AddComponent<iron::MeshRenderer>();
  mr->primitive = iron::Primitive::Cylinder;
  mr->size = {tracerWidth, 1, tracerWidth};
  mr->material = kTracerMaterial;
  mr->castShadows = false;
  mr->SetEnabled(false);  // shown by each shot for tracerSeconds
  tracer_ = mr;
}

void SoldierWeapon::OnDisable() {
  // The tracer is not a child of the soldier, so it would stay lit after OnUpdate stops running to
  // time it out. Clearing the burst keeps it from resuming on the next enable.
  if (tracer_) tracer_->SetEnabled(false);
  burstLeft_ = 0;
}

void SoldierWeapon::OnDestroy() {
  // The flash is absent here because it hangs below the muzzle or the weapon, while these two have
  // no parent to take them along.
  for (iron::Component* part : {static_cast<iron::Component*>(tracer_.get()), static_cast<iron::Component*>(impact_.get())})
    if (part && !part->gameObject().destroyRequested()) world().Destroy(&part->gameObject());
}

bool SoldierWeapon::IsMine(const iron::GameObject& o) const {
  // Compares against the top of the hierarchy, so the holder's whole body counts as its own, not
  // just what lies below the weapon.
  return o.transform().IsChildOf(transform().root() ? *transform().root() : transform());
}

bool SoldierWeapon::tracerVisible() const {
  return tracer_ && tracer_->enabled();
}

void SoldierWeapon::Fire() {
  if (HoldFire::active()) return;
  if (iron::Time::time() - lastShot_ < fireInterval) return;
  if (holder_ && !holder_->ShotTargetValid()) return;  // nothing worth a shot any more
  if (!ShootOnce()) return;
  const int extra = randomShots > 0 ? iron::Random::Range(0, randomShots) : 0;
  // The first shot is already gone, hence the -1. With burstSize 3 and randomShots 3 the draw is 0
  // to 2, leaving 2 to 4 shots; with both 0 the sum is -1 and is raised to 0. A Fire that shoots
  // during a burst replaces the remaining count.
  burstLeft_ = std::max(0, burstSize + extra - 1);
}

void SoldierWeapon::OnUpdate() {
  // Runs ahead of the burst checks, since the early return below would otherwise leave the last
  // tracer of a burst visible.
  if (tracer_ && tracer_->enabled() && iron::Time::time() >= tracerUntil_) tracer_->SetEnabled(false);
  if (burstLeft_ <= 0) return;
  if (HoldFire::active() || (holder_ && !holder_->ShotTargetValid())) {
    burstLeft_ = 0;
    return;
  }
  // At most one shot goes per frame and lost time is not made up. At 60 frames per second an
  // interval of 0.097 s becomes 6 frames, or 0.1 s.
  if (iron::Time::time() - lastShot_ < fireInterval) return;
  if (ShootOnce()) --burstLeft_;
}

bool SoldierWeapon::ShootOnce() {
  if (!holder_) return false;
  if (!partsMade_) MakeParts();
  // Stamped and counted before aiming, so even a shot that finds no direction below uses up its
  // interval.
  lastShot_ = iron::Time::time();
  ++shotsFired;

  // Aim.
  const glm::vec3 self = transform().position();
  glm::vec3 aim = holder_->ShotAimPoint();
  if (glm::distance(aim, self) > closeRange) {
    // The offset is in metres at the aim point, so its angle shrinks with range. At ±0.5 per axis
    // the point moves by at most about 0.87 m.
    aim += glm::vec3(iron::Random::Range(-inaccuracy, inaccuracy), iron::Random::Range(-inaccuracy, inaccuracy),
                     iron::Random::Range(-inaccuracy, inaccuracy));
    aim += holder_->ShotAimLift();
  }
  // The ray leaves from the eye, not the muzzle: the muzzle sits 0.76 m ahead of the hand, so
  // at point blank it is already inside the target's body, and a ray that starts inside a shape
  // does not see it. The tracer still leaves from the muzzle.
  const glm::vec3 from = self + transform().up() * holder_->ShotEyeHeight();
  const glm::vec3 toAim = aim - from;
  const float length = glm::length(toAim);
  // An aim point exactly at the eye gives no direction to normalise. The shot still counts as
  // fired, but without a ray or effects, and the last-shot values stay as they were.
  if (length <= 0) return true;
  const glm::vec3 dir = toAim / length;

  // Ray. The query lists hits in no order: the nearest one that is not ours is the shot's.
  iron::Physics::RaycastAll(from, dir, hits_, length, holder_->ShotMask());
  const iron::RaycastHit* hit = nullptr;
  for (const iron::RaycastHit& h : hits_)
    if (!IsMine(*h.gameObject) && (!hit || h.distance < hit->distance)) hit = &h;

  // These values stand for a miss: the tracer then runs to the aim point and no impact is played.
  glm::vec3 end = aim;
  glm::vec3 normal = -dir;
  lastHit = nullptr;
  if (hit) {
    end = hit->point;
    normal = hit->normal;
    lastHit = hit->gameObject;
    lastHitPoint_ = hit->point;
    // Kinematic bodies are left out because forces do not move them. With force 20 and a fixed
    // step of 0.02 s, the push is 20 / (0.02 × 100) = 10.
    if (hit->rigidbody && !hit->rigidbody->isKinematic)
      hit->rigidbody->AddForceAtPosition(dir * (force / (iron::Time::fixedDeltaTime() * kPushScale)), hit->point);
    const int layer = hit->gameObject->layer();
    const bool playerLayer = layer == kPlayerLayerA || layer == kPlayerLayerB;
    // Both the layer and the tag must match. The hit is counted even when the holder names no
    // receiver; only the event and the message depend on one.
    if (playerLayer && TaggedUp(*hit->gameObject, kPlayerTag)) {
      ++playerHits;
      if (iron::GameObject* receiver = holder_->ShotHitReceiver()) {
        if (IncomingFire.Count() > 0) IncomingFire.Raise(from);
        receiver->SendMessage("Onhit");
      }
    } else {
      iron::Log::Write(iron::LogLevel::Debug, kStrayShotMessage);
    }
  }
  lastFrom_ = from;
  lastTo_ = end;
  Effects(muzzle ? muzzle->position() : from, end, hit != nullptr, normal);
  return true;
}

void SoldierWeapon::Effects(const glm::vec3& from, const glm::vec3& to, bool hit, const glm::vec3& normal) {
  // The volume test also protects the division below. A volume of 0.5 gives a scale of 0.8 / 0.5 =
  // 1.6, and below 0.2 the cap of 4 takes over.
  if (audioSource && !fireClips_.empty() && audioSource->volume > 0) {
    audioSource->pitch = iron::Random::Range(pitchMin, pitchMax);
    const auto& clip = fireClips_[size_t(iron::Random::Range(0, int(fireClips_.size())))];
    if (clip) audioSource->PlayOneShot(clip, std::min(4.0f, volumeScale / audioSource->volume));
  }
  if (flash_) flash_->Play();
  if (tracer_) {
    const glm::vec3 d = to - from;
    const float len = glm::length(d);
    if (len > 0) {
      // Shown by enabling its renderer, not by activating its object: no allocation per shot.
      tracer_->SetEnabled(true);
      iron::Transform& t = tracer_->transform();
      // The cylinder is placed by its centre, so it goes midway and takes the full distance as its
      // length.
      t.SetPosition((from + to) * 0.5f);
      // The cylinder stands along +Y: turn +Y onto the shot.
      t.SetRotation(glm::rotation(glm::vec3(0, 1, 0), d / len));
      t.SetLocalScale({1, 1, 1});
      tracer_->size = {tracerWidth, len, tracerWidth};
      tracerUntil_ = iron::Time::time() + tracerSeconds;
    }
  }
  if (hit && impact_) {
    impact_->transform().SetPosition(to);
    const float n = glm::length(normal);
    // Turns the effect's +Y axis onto the surface normal. A zero normal has no direction, so the
    // rotation from the previous hit remains.
    if (n > 0) impact_->transform().SetRotation(glm::rotation(glm::vec3(0, 1, 0), normal / n));
    impact_->Play();
  }
}

}  // namespace weapons

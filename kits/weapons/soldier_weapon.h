// kits/weapons/soldier_weapon.h — SoldierWeapon, a rifle that fires bursts along a shot ray (no
// projectile), and SoldierAim, what it needs to know of the one who holds it.
//
//   Fire()    one shot at once unless one went within `fireInterval`; that shot starts a burst
//   burst     each frame, the next shot as soon as `fireInterval` has passed, until burstSize plus
//             a random extra of 0 .. randomShots - 1 shots have gone (both 0: the first shot
//             only), or at once when the holder's target is no longer worth shooting at
//   aim       the holder's aim point; beyond `closeRange` from the holder a random offset of
//             ±inaccuracy per axis, plus the holder's aim lift (the player's eye height)
//   ray       from the holder's eye (its position raised by its eye height) toward the aim
//             point, as long as the distance to it, against the holder's shot layers, every hit
//             collected
//   hit       the first hit in the query's list that is not part of the holder. A body with
//             physics is pushed at the hit point along the shot with force / (fixed step × 100).
//             A hit on a collider in layer 0 or 20 that belongs to the player (tag "Player")
//             sends "Onhit" to the holder's hit receiver; any other hit logs "hited on default
//             layer".
//   effects   the firing sound at the soldier (3D) with a pitch in [0.86, 1] and a volume scale of
//             0.8 / the source's volume (none when that volume is 0), the muzzle flash, a tracer
//             from the muzzle to the hit point (or the ray's end) for `tracerSeconds`, and the
//             impact effect at the hit point.
//
// The flash (under the muzzle), the tracer and the impact (at the scene root, placed in world
// terms) are made once and reused, so a shot allocates nothing; they go with the weapon. Depends on engine/core, physics, audio, render (physics.h
// stays out of this header: the renderer's debug lines and the physics' share a name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/component.h"

namespace iron {
struct RaycastHit;
class AudioClip;
class AudioSource;
class MeshRenderer;
class ParticleSystem;
class Rigidbody;
}  // namespace iron

namespace weapons {

// What a SoldierWeapon reads of its holder at every shot. The holder is a component on the
// weapon's object (found when the weapon becomes active).
class SoldierAim {
 public:
  virtual ~SoldierAim() = default;
  virtual bool ShotTargetValid() const = 0;     // a burst goes on only while this holds
  virtual glm::vec3 ShotAimPoint() const = 0;   // [m] world
  virtual glm::vec3 ShotAimLift() const = 0;    // [m] added to a far aim point
  virtual float ShotEyeHeight() const = 0;      // [m] eye above the holder's origin
  virtual iron::LayerMask ShotMask() const = 0;
  virtual iron::GameObject* ShotHitReceiver() const = 0;  // gets "Onhit"; may be null
};

class SoldierWeapon : public iron::Component {
  IRON_COMPONENT(SoldierWeapon)

 public:
  static constexpr int kPlayerLayerA = 0;
  static constexpr int kPlayerLayerB = 20;
  static constexpr const char* kPlayerTag = "Player";
  static constexpr const char* kStrayShotMessage = "hited on default layer";

  // ---- tuning ----
  float fireInterval = 0.097f;  // [s game] between two shots of a burst
  int32_t burstSize = 0;        // shots of a burst (0 and randomShots 0: one shot)
  int32_t randomShots = 0;      // extra shots drawn from 0 .. randomShots - 1
  float inaccuracy = 0.5f;      // [m] per-axis aim spread beyond closeRange
  float closeRange = 2.5f;      // [m] no spread, no lift this close
  float force = 20;             // push on a hit body
  float tracerSeconds = 0.06f;  // [s game] a tracer stays visible this long
  float tracerWidth = 0.07f;    // [m]
  float pitchMin = 0.86f, pitchMax = 1.0f;
  float volumeScale = 0.8f;

  // ---- parts (scene or template) ----
  iron::Ref<iron::Transform> muzzle;         // where shots leave; unset: found by muzzleName
  std::string muzzleName = "Muzzle";         // looked for below the object at the start step
  std::vector<std::string> fireSounds;       // clip names; one is picked per shot
  iron::Ref<iron::AudioSource> audioSource;  // unset: one is made at run time (3D, near)
  iron::Template muzzleFlash;                // copied once, kept under the muzzle
  iron::Template impactEffect;               // copied once, moved to each hit

  // Operation "Fire".
  void Fire();

  // ---- what happened (reflected for scenarios; the weapon only counts up) ----
  int32_t shotsFired = 0;  // shots since the weapon was made
  int32_t playerHits = 0;  // of them, hits on the player ("Onhit" sent)

  bool bursting() const { return burstLeft_ > 0; }
  iron::Ref<iron::GameObject> lastHit;  // what the last shot hit (none: nothing, or it is gone)

  // The object the last shot hit and where.
  iron::GameObject* lastHitObject() const { return lastHit.get(); }
  glm::vec3 lastHitPoint() const { return lastHitPoint_; }
  glm::vec3 lastShotFrom() const { return lastFrom_; }
  glm::vec3 lastShotTo() const { return lastTo_; }
  bool tracerVisible() const;

  SoldierWeapon();
  ~SoldierWeapon() override;
  void OnEnable() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDisable() override;  // the tracer goes out
  void OnDestroy() override;  // the tracer and the impact (kept at the scene root) go too

 private:
  bool ShootOnce();
  void Effects(const glm::vec3& from, const glm::vec3& to, bool hit, const glm::vec3& normal);
  void MakeParts();
  bool IsMine(const iron::GameObject& o) const;

  SoldierAim* holder_ = nullptr;
  double lastShot_ = -1e30;
  int32_t burstLeft_ = 0;
  glm::vec3 lastHitPoint_{0.0f};
  glm::vec3 lastFrom_{0.0f}, lastTo_{0.0f};
  double tracerUntil_ = -1;
  std::vector<iron::RaycastHit> hits_;
  std::vector<std::shared_ptr<const iron::AudioClip>> fireClips_;  // fireSounds, loaded at the start
  iron::Ref<iron::MeshRenderer> tracer_;
  iron::Ref<iron::ParticleSystem> flash_;
  iron::Ref<iron::ParticleSystem> impact_;
  bool partsMade_ = false;
};

}  // namespace weapons

// kits/weapons/projectile.h — Projectile and Missile: shots that fly.
//
// A projectile moves kinematically along its forward axis, `speed` metres per second of game
// time, in the frame step. Each frame it sweeps a ray from where it was to where it now is
// against the physics world (`hitMask`, triggers ignored), skipping colliders of the object that
// fired it. On a hit it stands at the hit point, deals its damage ("ApplyDamage", see
// SendDamage), spawns its impact effect and ends. It also ends after `lifeTime` seconds. Ending
// gives it back to its ObjectPool when it came from one, else destroys it.
//
// A Missile deals no direct damage: at the hit point it damages every object with a collider
// inside `blastRadius` (Physics::OverlapSphere on `blastMask`), each once, however many colliders
// it has there.
//
// Every shot or blast that reaches a damage receiver is told by the static event Struck (who
// fired it, who took it, whether that finished it), for hit markers; nothing needs to listen.
//
// Goes in: a pose and an owner from the launcher. Comes out: "ApplyDamage" messages, effects,
// Struck. Depends on engine/core, engine/physics and the damage receivers (damage.h).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/physics/physics.h"

namespace weapons {

// One shot or blast that reached a damage receiver.
struct Strike {
  iron::GameObject* owner = nullptr;     // what fired it (the launcher's owner); may be null
  iron::GameObject* receiver = nullptr;  // the object that took the damage
  bool killed = false;                   // its hit points ran out with this strike
};

class Projectile : public iron::Component {
  IRON_COMPONENT(Projectile)

 public:
  float speed = 80.0f;    // [m/s] along the forward axis
  int32_t damage = 20;    // [hp] sent with "ApplyDamage" to the object hit
  float lifeTime = 3.0f;  // [s game] ends unhit after this long
  iron::LayerMask hitMask = iron::kDefaultRaycastLayers;  // what it can hit
  iron::Template impactEffect;  // spawned at the hit point, facing along the normal; may be unset
  // The object that fired it (set by the launcher): its colliders and those below it are passed
  // through, so a shot never hits its own gun.
  iron::Ref<iron::GameObject> owner;

  static inline iron::Event<const Strike&> Struck;  // after each strike that reached a receiver

  // Starts a flight from the current pose (the launcher calls it after placing the shot; the
  // activation step calls it too, for shots placed in a scene or taken from a pool).
  void Launch();
  // The sweep of one frame: the nearest collider between `from` and `to` not under `owner`.
  bool SweepHit(const glm::vec3& from, const glm::vec3& to, iron::RaycastHit* hit);
  bool ended() const { return ended_; }

  void OnEnable() override;
  void OnUpdate() override;

 protected:
  // What a hit does; the projectile has already moved to `hit.point`.
  virtual void OnHit(const iron::RaycastHit& hit);
  void SpawnImpact(const iron::RaycastHit& hit);
  void End();
  void Report(iron::GameObject* receiver);  // raises Struck for a receiver just damaged

 private:
  double launchedAt_ = 0;  // [s game]
  bool ended_ = false;
  std::vector<iron::RaycastHit> hits_;  // RaycastAll scratch, kept to avoid allocating per frame
};

class Missile final : public Projectile {
  IRON_COMPONENT(Missile)

 public:
  float blastRadius = 6.0f;                      // [m] reach of the blast
  iron::LayerMask blastMask = iron::kAllLayers;  // what the blast can damage

  // Damages every object with a collider within blastRadius of `center`, each once. Returns how
  // many received "ApplyDamage".
  int Explode(const glm::vec3& center);

 protected:
  void OnHit(const iron::RaycastHit& hit) override;

 private:
  std::vector<iron::Collider*> overlap_;  // OverlapSphere scratch
  std::vector<iron::GameObject*> struck_;
};

}  // namespace weapons

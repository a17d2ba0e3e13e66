// kits/weapons/launcher.h — Launcher (one gun or missile rack) and Weapon (what a fire control
// launches: its current launcher).
//
// Launcher::Fire shoots only when `fireInterval` seconds of game time have passed since its last
// shot and it has ammunition (`ammo` > 0, or `infiniteAmmo`). A shot is a copy of `projectile`
// (from `pool` when set) at the muzzle's pose, owned by the launcher's `owner` (default: the
// root of its own object). Shot sound: the launcher plays none of its own. When `isCallAudioShoot`
// is on, at least one of `shotSounds` is named and the launcher has a sound player (`audioSource`),
// it raises the static ShotFired event after the shot; the game's audio manager subscribes to it
// while its instance exists and plays its firing sound. No
// subscriber, no sound.
//
// Depends on engine/core, engine/audio (the sound player's type), and projectile.h / object_pool.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"

namespace iron {
class AudioSource;
}

namespace weapons {

class ObjectPool;
class Launcher;

// What the audio manager hears of one shot.
struct Shot {
  Launcher* launcher = nullptr;
  bool isMissile = false;  // a missile rack's shot (else a gun's)
};

class Launcher : public iron::Component {
  IRON_COMPONENT(Launcher)

 public:
  float fireInterval = 0.15f;         // [s game, >= 0] least time between two shots
  int32_t ammo = 200;                 // shots left
  bool infiniteAmmo = false;          // ammo is neither needed nor spent
  iron::Template projectile;          // the shot copied at each Fire (unless `pool` is set)
  iron::Ref<ObjectPool> pool;         // when set, shots come from (and go back to) this pool
  iron::Ref<iron::Transform> muzzle;  // where shots start, facing its forward; unset: this object
  iron::Ref<iron::GameObject>
      owner;                     // whose colliders shots pass through; unset: this object's root
  bool isMissile = false;        // tells listeners of ShotFired a missile went (vs a bullet)
  bool isCallAudioShoot = true;  // route the shot sound through ShotFired (the audio manager)
  std::vector<std::string> shotSounds;       // clip names; none: no shot sound at all
  iron::Ref<iron::AudioSource> audioSource;  // the launcher's own sound player; unset: no sound
  iron::Template muzzleFlash;  // spawned at the muzzle on every shot, as its child; may be unset

  // Raised after every shot whose sound is routed (see the top of this file).
  static inline iron::Event<const Shot&> ShotFired;

  // One shot if the interval has passed and ammunition is left. Returns whether it fired.
  bool Fire();
  // Operation "Fire" (data bindings, scenarios).
  void FireOp() { Fire(); }
  // Seconds of game time until the next shot is allowed (0 when ready).
  float cooldownLeft() const;
  int32_t shotsFired() const { return shotsFired_; }

 private:
  bool RoutesShotSound() const;
  double lastShot_ = -1e30;  // [s game]
  int32_t shotsFired_ = 0;
};

// The weapon component a fire control calls. Launch fires the current launcher.
class Weapon : public iron::Component {
  IRON_COMPONENT(Weapon)

 public:
  std::vector<iron::Ref<Launcher>> launchers;  // unset: the Launchers on this object, in order
  int32_t currentLauncher = 0;                 // index into launchers

  // Operation "Launch": fires the current launcher (which decides whether a shot goes).
  void Launch();
  // Operation "SwitchLauncher": makes launcher `index` current (out-of-range indices are refused).
  void SwitchLauncher(int32_t index);
  Launcher* current() const;

  void OnCreate() override;
};

}  // namespace weapons

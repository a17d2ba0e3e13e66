// kits/weapons/launcher.cpp — see launcher.h.
#include "kits/weapons/launcher.h"

#include <algorithm>

#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "kits/weapons/object_pool.h"
#include "kits/weapons/projectile.h"

namespace weapons {

// Turns fire requests into spawned shots and limits how often they go. Weapon picks one Launcher
// by index and forwards Launch to its Fire, which checks time and ammunition, takes a shot from
// the pool or the template, marks its owner, and only then books the shot. The booked time feeds
// both the next Fire and cooldownLeft.
IRON_REGISTER(Launcher) {
  t.Field<&Launcher::fireInterval>("fireInterval");
  t.Field<&Launcher::ammo>("ammo");
  t.Field<&Launcher::infiniteAmmo>("infiniteAmmo");
  t.Field<&Launcher::projectile>("projectile");
  t.Field<&Launcher::pool>("pool");
  t.Field<&Launcher::muzzle>("muzzle");
  t.Field<&Launcher::owner>("owner");
  t.Field<&Launcher::isMissile>("isMissile");
  t.Field<&Launcher::isCallAudioShoot>("isCallAudioShoot");
  t.Field<&Launcher::shotSounds>("shotSounds");
  t.Field<&Launcher::audioSource>("audioSource");
  t.Field<&Launcher::muzzleFlash>("muzzleFlash");
  t.Op<&Launcher::FireOp>("Fire");
}

IRON_REGISTER(Weapon) {
  t.Field<&Weapon::launchers>("launchers");
  t.Field<&Weapon::currentLauncher>("currentLauncher");
  t.Op<&Weapon::Launch>("Launch");
  t.Op<&Weapon::SwitchLauncher>("SwitchLauncher");
}

// With a shot at 10.0 s and an interval of 0.15, this gives 0.05 at 10.1 s. Before the first shot
// lastShot_ is -1e30, so the result is 0.
float Launcher::cooldownLeft() const {
  const double left = lastShot_ + fireInterval - iron::Time::time();
  return left > 0 ? static_cast<float>(left) : 0.0f;
}

bool Launcher::RoutesShotSound() const {
  return isCallAudioShoot && !shotSounds.empty() && audioSource;
}

bool Launcher::Fire() {
  const double now = iron::Time::time();
  if (now - lastShot_ < fireInterval) return false;
  if (!infiniteAmmo && ammo <= 0) return false;
  iron::Transform& from = muzzle ? *muzzle : transform();
  const glm::vec3 position = from.position();
  const glm::quat rotation = from.rotation();
  iron::GameObject* shot = nullptr;
  // A set pool is the sole source: when it is exhausted, Fire does not fall back to `projectile`.
  if (pool)
    shot = pool->Get(position, rotation);
  else if (projectile)
    shot = iron::Instantiate(*projectile, position, rotation);
  // Leaving before the bookkeeping means a failed spawn costs neither ammunition nor cooldown.
  if (!shot) return false;
  if (auto* p = shot->GetComponent<Projectile>())
    p->owner = owner ? owner.get() : &transform().root()->gameObject();
  lastShot_ = now;
  ++shotsFired_;
  if (!infiniteAmmo) --ammo;
  if (muzzleFlash) iron::Instantiate(*muzzleFlash, position, rotation, &from);
  // Raised last, so subscribers already see the reduced ammo and the new shot count.
  if (RoutesShotSound()) ShotFired.Raise(Shot{this, isMissile});
  return true;
}

void Weapon::OnCreate() {
  if (!launchers.empty()) return;
  std::vector<Launcher*> own;
  gameObject().GetComponents(own);
  launchers.assign(own.begin(), own.end());
}

Launcher* Weapon::current() const {
  // currentLauncher is also a data field, so SwitchLauncher's range check alone does not cover it.
  if (currentLauncher < 0 || currentLauncher >= static_cast<int32_t>(launchers.size()))
    return nullptr;
  return launchers[currentLauncher].get();
}

void Weapon::Launch() {
  if (Launcher* l = current()) l->Fire();
}

void Weapon::SwitchLauncher(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(launchers.size())) currentLauncher = index;
}

}  // namespace weapons

// kits/weapons/damage.cpp — see damage.h.
#include "kits/weapons/damage.h"

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "kits/weapons/object_pool.h"

namespace weapons {

namespace {
constexpr const char* kApplyDamage = "ApplyDamage";  // the message every damageable object takes
}  // namespace

IRON_REGISTER(EnemyDeathListener) {}

const char* EnemyTypeName(EnemyType type) {
  const char* name = iron::EnumNames<EnemyType>::Get()->NameOf(static_cast<int>(type));
  return name ? name : "car";  // only a cast could make another value; it counts as the default
}

IRON_REGISTER(Damage) {
  t.Field<&Damage::hitPoints>("hitPoints");
  t.Field<&Damage::enemyType>("enemyType");
  t.Field<&Damage::deathEffect>("deathEffect");
  t.Field<&Damage::gameHudController>("gameHudController");
  t.Op<&Damage::ApplyDamage>(kApplyDamage);
}

EnemyDeathListener* FindDeathListener() {
  if (!iron::World::HasCurrent()) return nullptr;
  return iron::World::Current().FindObjectOfType<EnemyDeathListener>();
}

void Damage::OnCreate() {
  gameHudController = FindDeathListener();
  spawnHitPoints_ = hitPoints;
}

void Damage::OnEnable() {
  if (!dead_) return;
  // Only a pooled object comes back to life: it was returned, not destroyed.
  dead_ = false;
  hitPoints = spawnHitPoints_;
}

void Damage::ApplyDamage(int32_t amount) {
  if (dead_) return;  // already reported: hits arriving before the removal change nothing
  if (hitPoints >= 0) hitPoints -= amount;
  if (hitPoints <= 0) Die();
}

void Damage::Die() {
  dead_ = true;
  iron::GameObject& self = gameObject();
  if (PooledObject::ReturnToPool(self)) return;
  if (deathEffect) {
    const iron::Transform& t = transform();
    iron::Instantiate(*deathEffect, t.position(), t.rotation());
  }
  if (gameHudController) gameHudController->OnEnemyDead(EnemyTypeName(enemyType));
  self.SetActive(false);
  iron::Destroy(&self);
}

iron::GameObject* FindDamageReceiver(iron::GameObject& target) {
  for (iron::Transform* t = &target.transform(); t; t = t->parent()) {
    iron::GameObject& o = t->gameObject();
    for (auto& c : o.components())
      if (c->Type().FindOp(kApplyDamage)) return &o;
  }
  return nullptr;
}

iron::GameObject* SendDamage(iron::GameObject& target, int32_t amount) {
  iron::GameObject* receiver = FindDamageReceiver(target);
  if (receiver) receiver->SendMessage(kApplyDamage, amount);
  return receiver;
}

}  // namespace weapons

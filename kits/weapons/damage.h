// kits/weapons/damage.h — Damage, the hit points of anything that can be destroyed, and its death
// report: the game's death report contract.
//
//   hitPoints    100 unless the template or scene sets another value
//   enemyType    car unless set; the kind of enemy the death report names ("robot", "car" or
//                "drone"): a scene or template with any other name is refused at load
//   a hit        "ApplyDamage" with an integer: subtracts it when hitPoints is not already below 0
//   death        at hitPoints <= 0, once: the death effect at the object's pose, OnEnemyDead(
//                enemyType) on the listener found at creation, then the object is deactivated and
//                destroyed. An object that came from an ObjectPool goes back to its pool instead,
//                and nothing else happens (no effect, no report).
//
// Goes in: "ApplyDamage" messages (projectiles, blasts, the game's own attacks). Comes out: one
// EnemyDeathListener::OnEnemyDead per death. Depends on engine/core.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "kits/weapons/enemy_death_listener.h"

namespace weapons {

// The kinds of enemy the death report tells apart. Data files and reports use the names
// ("robot", "car", "drone").
enum class EnemyType : int32_t { robot = 0, car = 1, drone = 2 };
const char* EnemyTypeName(EnemyType type);

class Damage : public iron::Component {
  IRON_COMPONENT(Damage)

 public:
  static constexpr int32_t kDefaultHitPoints = 100;

  int32_t hitPoints = kDefaultHitPoints;  // [hp] what is left; <= 0 is dead
  EnemyType enemyType = EnemyType::car;   // reported by name at death
  iron::Template deathEffect;             // spawned at the object's pose on death; may be unset
  // The scene's death listener (the game's level controller), found once at creation; none when
  // the scene has no enabled, active listener then.
  iron::Ref<EnemyDeathListener> gameHudController;

  // Message "ApplyDamage": one hit of `amount` [hp].
  void ApplyDamage(int32_t amount);
  bool isDead() const { return dead_; }

  void OnCreate() override;
  void OnEnable() override;  // a pooled object taken out again starts with full hit points

 private:
  void Die();
  int32_t spawnHitPoints_ = kDefaultHitPoints;  // hitPoints at creation, restored for pool reuse
  bool dead_ = false;
};

// The first enabled EnemyDeathListener on an active object of the current world, or null.
EnemyDeathListener* FindDeathListener();

}  // namespace weapons

IRON_ENUM(weapons::EnemyType, {"robot", 0}, {"car", 1}, {"drone", 2});

namespace weapons {

// The object that takes "ApplyDamage" for `target`: `target` itself when one of its components
// has that operation, else the nearest parent that has (a collider is often a child of the
// object that carries Damage). Null when there is none.
iron::GameObject* FindDamageReceiver(iron::GameObject& target);
// Sends "ApplyDamage" `amount` to FindDamageReceiver(target). Returns the receiver, or null: a
// missing receiver is not an error.
iron::GameObject* SendDamage(iron::GameObject& target, int32_t amount);

}  // namespace weapons

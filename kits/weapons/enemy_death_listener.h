// kits/weapons/enemy_death_listener.h — the receiver of the damage component's death reports.
//
// The weapons kit knows nothing of the game that uses it. A game component that wants to hear
// when an enemy dies derives from this abstract component; a Damage component finds the first
// enabled one of an active object in the scene, once, when it is created (see damage.h).
// Depends on engine/core.
#pragma once

#include <string>

#include "engine/core/component.h"

namespace weapons {

class EnemyDeathListener : public iron::Component {
  IRON_COMPONENT(EnemyDeathListener)

 public:
  // An enemy whose damage component carries `enemyType` ("robot", "car" or "drone") has been
  // destroyed.
  virtual void OnEnemyDead(const std::string& enemyType) = 0;
};

}  // namespace weapons

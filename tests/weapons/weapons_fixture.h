// A real World with a physics system, a death listener that records reports, and a target that
// records the damage it is sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "kits/weapons/damage.h"
#include "kits/weapons/enemy_death_listener.h"
#include "kits/weapons/object_pool.h"

namespace weapons::testing {

// Stands in for the game's level controller.
class DeathLog : public EnemyDeathListener {
  IRON_COMPONENT(DeathLog)

 public:
  std::vector<std::string> reports;
  void OnEnemyDead(const std::string& type) override { reports.push_back(type); }
};

// Anything that takes "ApplyDamage" and remembers each amount.
class HitLog : public iron::Component {
  IRON_COMPONENT(HitLog)

 public:
  std::vector<int> hits;
  void ApplyDamage(int amount) { hits.push_back(amount); }
};

class WeaponsTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  // Ends the frame so that destructions requested by the test are carried out before the world
  // goes: World's teardown trips over objects whose destruction is still pending.
  ~WeaponsTest() override { world.Frame(kFrame); }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }
  // Runs frames until `seconds` of game time have passed.
  void Seconds(float seconds) { Frames(static_cast<int>(seconds / kFrame + 0.5f)); }

  iron::GameObject* MakeBox(const std::string& name, const glm::vec3& position,
                            const glm::vec3& size = glm::vec3(1)) {
    iron::GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(position);
    o->AddComponent<iron::BoxCollider>()->SetSize(size);
    return o;
  }

  // A pool of `size` copies of `prefab`, made as a scene would: fields first, then activation.
  ObjectPool* MakePool(iron::GameObject* prefab, int size, bool allowGrowth = true) {
    iron::GameObject* o = world.CreateObject("Pool");
    o->SetActive(false);
    auto* pool = o->AddComponent<ObjectPool>();
    pool->prefab = prefab;
    pool->size = size;
    pool->allowGrowth = allowGrowth;
    o->SetActive(true);
    return pool;
  }

  // A template (kept out of play) named `name`.
  iron::GameObject* MakeTemplate(const std::string& name) {
    return world.CreateTemplateObject(name, true);
  }

  iron::World world;
  iron::PhysicsSystem physics{world};
};

}  // namespace weapons::testing

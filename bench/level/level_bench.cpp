// Costs of the level flow and the weapons kit per frame:
//  - LevelStart: GamHudController's level start for level 20 with 40 spawn points (copies of a
//    soldier stand-in with Damage and AI), labels and counts.
//  - WeaponsFrame: one frame of game logic + physics in a 400-building block with 8 launchers
//    firing pooled projectiles down the streets every 0.1 s (about 160 in flight, each sweeping
//    a ray per frame) past 40 damageable targets. Budget for game logic + physics: 1 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "game/enemies/soldier/ai.h"
#include "game/level/gam_hud_controller.h"
#include "game/progress/utils.h"
#include "kits/weapons/damage.h"
#include "kits/weapons/launcher.h"
#include "kits/weapons/object_pool.h"
#include "kits/weapons/projectile.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

void LevelStart(benchmark::State& state) {
  Robot::Utils::selectedlevel = 20;
  for (auto _ : state) {
    state.PauseTiming();
    {
      iron::World world;
      iron::GameObject* soldier = world.CreateTemplateObject("Soldier", true);
      soldier->AddComponent<weapons::Damage>()->enemyType = weapons::EnemyType::robot;
      soldier->AddComponent<Robot::AI>();
      iron::GameObject* level = world.CreateObject("Level");
      level->SetActive(false);
      auto* hud = level->AddComponent<Robot::GamHudController>();
      hud->enemy_1 = soldier;
      for (int l = 1; l <= 20; ++l) {
        iron::GameObject* start = world.CreateObject("Start", &level->transform());
        hud->PlayerPos.push_back(&start->transform());
        iron::GameObject* container = world.CreateObject("Enemies", &level->transform());
        hud->enemiesPos.push_back(&container->transform());
        for (int i = 0; i < 2 * l; ++i) {
          iron::GameObject* spawn = world.CreateObject("Spawn", &container->transform());
          spawn->transform().SetPosition({3.0f * i, 0, 10.0f * l});
          if (i % 2)
            world.CreateObject("Route", &spawn->transform())->AddComponent<Robot::WaypointGroup>();
        }
      }
      state.ResumeTiming();
      level->SetActive(true);
      benchmark::DoNotOptimize(Robot::GamHudController::totallyenemy);
      state.PauseTiming();
      world.Frame(kFrame);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(LevelStart)->Unit(benchmark::kMicrosecond);

struct Battle {
  iron::World world;
  iron::PhysicsSystem physics{world};
  std::vector<weapons::Launcher*> launchers;

  Battle() {
    for (int x = 0; x < 20; ++x)
      for (int z = 0; z < 20; ++z) {
        iron::GameObject* b = world.CreateObject("Building");
        b->transform().SetPosition({x * 30.0f, 10, z * 30.0f});
        b->AddComponent<iron::BoxCollider>()->SetSize({18, 20 + (x * 7 + z * 3) % 30, 18});
      }
    for (int i = 0; i < 40; ++i) {
      iron::GameObject* t = world.CreateObject("Target");
      // Beside the line of fire: the shots fly their whole life time unless they stray.
      t->transform().SetPosition({19.0f + 30.0f * (i % 8), 1, 15.0f + 30.0f * (i / 8)});
      t->AddComponent<iron::BoxCollider>();
      t->AddComponent<weapons::Damage>()->hitPoints = 1 << 30;
    }
    iron::GameObject* prefab = world.CreateTemplateObject("Bullet", true);
    auto* p = prefab->AddComponent<weapons::Projectile>();
    p->lifeTime = 2;
    iron::GameObject* poolObject = world.CreateObject("Pool");
    poolObject->SetActive(false);
    auto* pool = poolObject->AddComponent<weapons::ObjectPool>();
    pool->prefab = prefab;
    pool->size = 200;
    poolObject->SetActive(true);
    for (int i = 0; i < 8; ++i) {
      iron::GameObject* gun = world.CreateObject("Gun");
      gun->transform().SetPosition({15.0f + 30.0f * i, 1.5f, 5});
      auto* l = gun->AddComponent<weapons::Launcher>();
      l->pool = pool;
      l->fireInterval = 0.1f;
      l->infiniteAmmo = true;
      launchers.push_back(l);
    }
    for (int i = 0; i < 180; ++i) Frame();  // reach the steady state
  }
  void Frame() {
    for (auto* l : launchers) l->Fire();
    world.Frame(kFrame);
  }
};

void WeaponsFrame(benchmark::State& state) {
  Battle battle;
  for (auto _ : state) battle.Frame();
  std::vector<weapons::Projectile*> flying;
  battle.world.FindObjectsOfType(flying);
  state.counters["projectiles"] = static_cast<double>(flying.size());
}
BENCHMARK(WeaponsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

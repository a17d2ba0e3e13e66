// bench/soldiers/soldier_bench.cpp — a frame of soldiers attacking the player, on one core: the
// brains' perception and routines, one crowd agent each on a baked street grid, their rifles'
// bursts (shot rays, tracers, flashes, sounds) and their animators, in a real Bullet world, with
// the audio system (no device) ending the sounds they play.
// 22 soldiers is level 20; then 200, 500 and 1,000. Budgets: 0.5 ms, 3 ms and 16.7 ms (1,000)
// per frame, and no allocation per frame once they are running (allocations_per_frame).
//
// Measured (Release, one core, busy machine, median of 3): 22: 0.075 ms, 200: 1.16 ms, 500: 3.4 ms,
// 1,000: 11.2 ms (10.7 ms without the camera); no allocation per frame after the first seconds
// (routine pools grow in blocks: a few allocations over a whole fight). Per soldier that is 3.4,
// 5.8, 6.9 and 11 µs: the cost still grows faster than the count, as the crowd packs into the
// streets round the robot: more crowd neighbours and broadphase pairs per soldier, and every
// moved body's parts marked moved for physics and drawing.
//
//   build/test/bench/soldiers/soldier_bench [--benchmark_filter=...]
//   IRON_TRACE_ALLOC=1 ... prints where a measured frame allocates.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/alloc_counter.h"
#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/model.h"
#include "engine/ui/graphics.h"
#include "game/enemies/soldier/ai.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/soldier_weapon.h"

namespace {

using namespace iron;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kBlock = 40.0f, kRoad = 14.0f;  // [m] a grid of blocks and streets
constexpr int kBlocks = 6;

struct Street {
  Street(int soldiers, bool withCamera) {
    std::string dir = (std::filesystem::temp_directory_path() / "ironshift-soldier-bench-XXXXXX").native();
    cache = mkdtemp(dir.data());
    NavMesh::SetCacheDirectory(cache);
    Log::SetConsoleLevel(LogLevel::Error);
    Random::Seed(7);
    const float size = kBlocks * (kBlock + kRoad) + kRoad;
    Box({0, -0.5f, 0}, {size, 1, size});
    for (int i = 0; i < kBlocks; ++i)
      for (int j = 0; j < kBlocks; ++j) {
        const float x = -size / 2 + kRoad + kBlock / 2 + i * (kBlock + kRoad);
        const float z = -size / 2 + kRoad + kBlock / 2 + j * (kBlock + kRoad);
        Box({x, 10, z}, {kBlock, 20, kBlock});
      }
    NavBakeSettings settings;
    nav.Build(settings);

    // The player stands at a crossing in the middle of the grid.
    robot = world.CreateObject("Robot");
    robot->SetTag("Player");
    const float mid = -size / 2 + kRoad / 2 + (kBlocks / 2) * (kBlock + kRoad);
    robot->transform().SetPosition({mid, 0, mid});
    auto* body = robot->AddComponent<Rigidbody>();
    body->isKinematic = true;
    auto* capsule = robot->AddComponent<CapsuleCollider>();
    capsule->SetRadius(0.7f);
    capsule->SetHeight(3.4f);
    capsule->SetCenter({0, 1.7f, 0});
    GameObject* m = world.CreateObject("PlayerManager");
    m->SetActive(false);
    manager = m->AddComponent<Robot::ControllerSwitchManager>();
    manager->activePlayer = &robot->transform();
    manager->targeteye = Robot::ControllerSwitchManager::kRobotEye;
    manager->hurtAnimation = world.CreateObject("Hurt");
    manager->healthBar = world.CreateObject("HealthBar")->AddComponent<ui::Image>();
    // The game's camera, behind and above the robot looking past it along a street; the
    // animators' level of detail reads it (a run without it animates every soldier every frame).
    if (withCamera) {
      GameObject* camera = world.CreateObject("Main Camera");
      camera->SetTag("MainCamera");
      camera->transform().SetPosition(robot->transform().position() + glm::vec3(0, 3.6f, -10.5f));
      camera->transform().SetEulerAngles({11, 0, 0});
    }

    // Soldiers hunting the player from the streets around, 6 to 80 m off.
    for (int n = 0; n < soldiers; ++n) {
      glm::vec3 at;
      NavMeshHit hit;
      do {
        const float a = Random::Range(0.0f, 6.2831853f), r = Random::Range(6.0f, 80.0f);
        at = robot->transform().position() + glm::vec3(std::cos(a) * r, 0, std::sin(a) * r);
      } while (!NavMesh::SamplePosition(at, 0.5f, &hit));
      Soldier(hit.position);
    }
  }
  ~Street() {
    world.Frame(kFrame);
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
  }

  void Box(const glm::vec3& at, const glm::vec3& size) {
    GameObject* o = world.CreateObject("block");
    o->transform().SetPosition(at);
    o->AddComponent<BoxCollider>()->SetSize(size);
  }

  void Soldier(const glm::vec3& at) {
    GameObject* o = world.CreateObject("soldier");
    o->SetActive(false);
    o->transform().SetPosition(at);
    o->AddComponent<Model>()->model = "soldier";
    o->AddComponent<Animator>()->controller = "soldier";
    o->AddComponent<Rigidbody>()->isKinematic = true;
    auto* capsule = o->AddComponent<CapsuleCollider>();
    capsule->SetRadius(0.4f);
    capsule->SetHeight(1.9f);
    capsule->SetCenter({0, 0.95f, 0});
    auto* agent = o->AddComponent<NavMeshAgent>();
    agent->radius = 0.4f;
    agent->height = 1.9f;
    auto* gun = o->AddComponent<weapons::SoldierWeapon>();
    gun->burstSize = 3;
    gun->randomShots = 3;
    gun->fireSounds = {"soldier_rifle"};
    auto* ai = o->AddComponent<Robot::AI>();
    ai->controllerSwitch = manager;
    ai->huntPlayer = true;
    ai->footSteps = {"soldier_step", "soldier_step_2"};
    o->SetActive(true);
  }

  std::string cache;
  World world;
  PhysicsSystem physics{world};
  NavSystem nav{world};
  AnimSystem anim{world};
  AudioSystem audio{world, [] {
    AudioSettings quiet;  // the sounds play and end as in the game, with no device
    quiet.output = AudioOutput::None;
    quiet.preloadClips = false;
    return quiet;
  }()};
  GameObject* robot = nullptr;
  Robot::ControllerSwitchManager* manager = nullptr;
};

void BM_SoldiersAttacking(benchmark::State& state) {
  Street street(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (int i = 0; i < 6 * 60; ++i) street.world.Frame(kFrame);  // spawned, running, shooting
  long allocations = 0;
  int shots = 0;
  std::vector<weapons::SoldierWeapon*> guns;
  street.world.FindObjectsOfType(guns);
  for (auto* g : guns) shots -= g->shotsFired;
  bench::AllocationTrace(true);
  for (auto _ : state) {
    const long before = bench::Allocations();
    street.world.Frame(kFrame);
    allocations += bench::Allocations() - before;
  }
  bench::AllocationTrace(false);
  for (auto* g : guns) shots += g->shotsFired;
  state.counters["soldiers"] = static_cast<double>(state.range(0));
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / state.iterations();
  state.counters["shots_per_frame"] = static_cast<double>(shots) / state.iterations();
}
// Arguments: soldiers, and 1 with the game's camera (0: none, every animator every frame).
BENCHMARK(BM_SoldiersAttacking)
    ->ArgNames({"soldiers", "camera"})
    ->Args({22, 1})
    ->Args({200, 1})
    ->Args({500, 1})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

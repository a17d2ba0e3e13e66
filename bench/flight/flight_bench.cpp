// The flying forms and the minimap.
//   BM_FlyingCarStep/0, /1     a physics step of the benchmark city with a flying car resting
//                              (0) or flying (1): the difference is the craft's cost per step
//   BM_DragonStep/0, /1        the same for the dragon, walking (0) and flying (1)
//   BM_MinimapFrame            building the minimap's overlay for one frame (the city's plan,
//                              40 markers): time and overlay batches (= draw calls)
//   BM_MinimapDrawnFrame/0, /1 a drawn frame of a canvas with a plain panel (0) or the minimap
//                              (1) in the HUD corner: the difference is the minimap's cost
//   BM_Level20FlyingCarFrame, BM_Level20DragonFrame   drawn frames of the game at level 20,
//                              1280x720, in motion in each form, the resolution scale automatic
//                              as in the program; per frame: still shadow map redraws, moving
//                              shadow casters drawn
// Run with SDL_VIDEODRIVER=offscreen for the drawn frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/game_parts.h"
#include "bench/physics/city_fixture.h"
#include "engine/anim/anim_system.h"
#include "engine/audio/audio_system.h"
#include "engine/data/scene_manager.h"
#include "engine/input/input.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/render_system.h"
#include "engine/store/store.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"
#include "game/city/city_layout.h"
#include "game/player/controller_switch_manager.h"
#include "game/player/minimap_hook.h"
#include "game/progress/utils.h"
#include "kits/creature/creature.h"
#include "kits/droneflight/drone.h"
#include "kits/minimap/minimap.h"

#include "bench/alloc_counter.h"
#include "bench/process_cpu.h"

namespace iron {
namespace {

namespace fs = std::filesystem;
constexpr float kStep = 0.02f;  // [s] the game's physics step

// A body shaped as the templates shape them.
GameObject* Body(World& world, const char* name, glm::vec3 at, glm::vec3 size, glm::vec3 centre, float mass) {
  GameObject* o = world.CreateObject(name);
  o->SetActive(false);
  o->transform().SetPosition(at);
  auto* rb = o->AddComponent<Rigidbody>();
  rb->mass = mass;
  rb->useGravity = false;
  auto* box = o->AddComponent<BoxCollider>();
  box->SetSize(size);
  box->SetCenter(centre);
  return o;
}

// Steps the craft's own fixed step and the physics world, as a frame's fixed step does; counts
// the craft's allocations.
template <class Craft>
void StepLoop(benchmark::State& state, World& world, PhysicsSystem& physics, Craft* craft, bool driven) {
  world.Frame(kStep);  // the clock's step is the physics step from here on
  long allocations = 0;
  for (auto _ : state) {
    if (driven) {
      const long before = bench::Allocations();
      craft->OnFixedUpdate();
      allocations += bench::Allocations() - before;
    }
    physics.FixedStep(kStep);
  }
  state.counters["craft_allocations_per_step"] = static_cast<double>(allocations) / state.iterations();
}

void BM_FlyingCarStep(benchmark::State& state) {
  World world;
  bench::BuildCity(world);
  PhysicsSystem physics(world);
  GameObject* o = Body(world, "FlyingCar", {0, 70, 0}, {3.2f, 1.2f, 4.2f}, {0, 0.9f, 0}, 1400);
  auto* drone = o->AddComponent<droneflight::Drone>();
  drone->boundsMin = {-190, -190};
  drone->boundsMax = {190, 190};
  o->SetActive(true);
  drone->SetInput(1, 0.3f, 0.4f, 0);  // circling over the city
  for (int i = 0; i < 50; ++i) world.Frame(kStep);
  StepLoop(state, world, physics, drone, state.range(0) != 0);
}
BENCHMARK(BM_FlyingCarStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DragonStep(benchmark::State& state) {
  World world;
  bench::BuildCity(world);
  PhysicsSystem physics(world);
  const bool flying = state.range(0) != 0;
  GameObject* o = Body(world, "Dragon", {10, flying ? 70.0f : 0.0f, 0}, {2.2f, 3, 4.5f}, {0, 1.6f, 0.4f}, 900);
  auto* dragon = o->AddComponent<creature::Creature>();
  o->SetActive(true);
  dragon->SetMove({0.6f, 0.8f}, false);
  for (int i = 0; i < 50; ++i) world.Frame(kStep);
  if (flying != (dragon->mode == creature::CreatureMode::Flying)) state.SkipWithError("not in the mode asked for");
  StepLoop(state, world, physics, dragon, true);
  state.counters["flying"] = dragon->mode == creature::CreatureMode::Flying;
}
BENCHMARK(BM_DragonStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A canvas with the minimap of the game's city, the player on a street, 40 markers around.
struct MapScene {
  explicit MapScene(World& world) {
    GameObject* canvas = world.CreateObject("Canvas");
    canvas->AddComponent<ui::Canvas>();
    GameObject* o = world.CreateObject("Minimap", &canvas->transform());
    auto* rt = o->AddComponent<ui::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {28, 78};
    rt->sizeDelta = {190, 190};
    map = o->AddComponent<minimap::Minimap>();
    map->SetLayout(Robot::MinimapPlanOf(Robot::MakeCityLayout(Robot::CityParams{})));
    GameObject* player = world.CreateObject("Player");
    player->transform().SetPosition({100, 0, -50});
    map->player = &player->transform();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-200, 200);
    for (int i = 0; i < 40; ++i) {
      GameObject* m = world.CreateObject("Enemy");
      m->transform().SetPosition({d(rng), 0, d(rng)});
      m->AddComponent<minimap::MinimapMarker>()->kind = static_cast<minimap::MarkerKind>(i % minimap::kMarkerKinds);
    }
  }
  minimap::Minimap* map = nullptr;
};

void BM_MinimapFrame(benchmark::State& state) {
  World world;
  ui::UiRuntime ui{world};
  MapScene scene(world);
  world.Frame(1 / 60.f);
  OverlayDrawList list;
  {
    ui::DrawContext warm{list, scene.map->canvasScale()};
    scene.map->Draw(warm);  // the list grows to a frame's size once
  }
  long allocations = 0;
  size_t batches = 0;
  float yaw = 0;
  for (auto _ : state) {
    scene.map->player->SetEulerAngles({0, yaw += 1, 0});
    list.Clear();
    ui::DrawContext ctx{list, scene.map->canvasScale()};
    const long before = bench::Allocations();
    scene.map->Draw(ctx);
    allocations += bench::Allocations() - before;
    batches = list.batches.size();
  }
  state.counters["batches"] = static_cast<double>(batches);
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / state.iterations();
  state.counters["texture_paints"] = scene.map->paints();
}
BENCHMARK(BM_MinimapFrame)->Unit(benchmark::kMicrosecond);

void BM_MinimapDrawnFrame(benchmark::State& state) {
  World world;
  ui::UiRuntime ui{world};
  RendererStart start;
  if (!StartRenderer(world, start)) {
    state.SkipWithError("no window (set SDL_VIDEODRIVER=offscreen)");
    return;
  }
  MapScene scene(world);
  if (state.range(0) == 0) {
    // The same corner with a plain panel instead, so that both frames draw the overlay.
    scene.map->gameObject().SetActive(false);
    GameObject* panel = world.CreateObject("Panel", scene.map->transform().parent());
    auto* rt = panel->AddComponent<ui::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {28, 78};
    rt->sizeDelta = {190, 190};
    panel->AddComponent<ui::Image>();
  }
  for (int i = 0; i < 10; ++i) world.Frame(1 / 60.f);
  for (auto _ : state) world.Frame(1 / 60.f);
  if (RenderSystem* r = RenderSystem::Active()) state.counters["overlay_draw_calls"] = r->stats().overlayDrawCalls;
  StopRenderer();
}
BENCHMARK(BM_MinimapDrawnFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

using Game = bench::GameParts;  // the program's engine parts around one world

fs::path TempDir(const char* stem) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/tmp/%s-XXXXXX", stem);
  return mkdtemp(buf);
}

// Level 20, transformed into `request`'s form, moving with the stick forward (and climbing for
// the dragon, which takes off first).
void DrawnFrameIn(benchmark::State& state, const char* request, bool takeOff) {
  const fs::path save = TempDir("ironshift-bench-save");
  Store::Default().Open(save);
  Game g;
  RendererStart start;
  if (!StartRenderer(g.world, start)) {
    state.SkipWithError("no window (set SDL_VIDEODRIVER=offscreen)");
    Store::Default().Close();
    return;
  }
  Robot::Utils::selectedlevel = 20;
  if (!g.scenes.LoadNow("GamePlay")) state.SkipWithError("GamePlay did not load");
  auto* manager = g.world.FindObjectOfType<Robot::ControllerSwitchManager>();
  if (!manager) state.SkipWithError("no form manager");
  for (int i = 0; i < 10; ++i) g.world.Frame(1 / 60.f);
  manager->CallOperation(request);
  for (int i = 0; i < 75; ++i) g.world.Frame(1 / 60.f);  // the transition plays
  if (takeOff && manager->Dragon) {
    if (auto* c = manager->Dragon->GetComponent<creature::Creature>()) c->TakeOff();
  }
  Input::SetStick({0.2f, 1});
  for (int i = 0; i < 90; ++i) g.world.Frame(1 / 60.f);
  long stillRedraws = 0, movingCasters = 0;
  const double cpu0 = bench::ProcessCpuSeconds();
  for (auto _ : state) {
    g.world.Frame(1 / 60.f);
    if (const RenderSystem* r = RenderSystem::Active()) {
      stillRedraws += r->stats().stillShadowRedrawn;
      movingCasters += r->stats().shadowMovingCasters;
    }
  }
  Input::SetStick({0, 0});
  const double frames = std::max<double>(1, double(state.iterations()));
  state.counters["still_shadow_redraws"] = double(stillRedraws) / frames;  // per frame
  state.counters["moving_casters"] = double(movingCasters) / frames;
  state.counters["cpu_ms_all_threads"] = 1e3 * (bench::ProcessCpuSeconds() - cpu0) / frames;
  if (RenderSystem* r = RenderSystem::Active()) {
    state.counters["scale"] = r->stats().resolutionScale;
    state.counters["shadow_draw_calls"] = r->stats().shadowDrawCalls;
    state.counters["draw_calls"] = r->stats().drawCalls;
    state.counters["overlay_draw_calls"] = r->stats().overlayDrawCalls;
    state.counters["triangles"] = static_cast<double>(r->stats().triangles);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  StopRenderer();
  Store::Default().Close();
  fs::remove_all(save);
}
void BM_Level20FlyingCarFrame(benchmark::State& s) { DrawnFrameIn(s, "RobotToFlyingCar", false); }
void BM_Level20DragonFrame(benchmark::State& s) { DrawnFrameIn(s, "RobotToDragon", true); }
BENCHMARK(BM_Level20FlyingCarFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Level20DragonFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace iron

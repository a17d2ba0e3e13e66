// The game scene: from load request to first frame (navigation mesh cached or baked cold), a
// frame of game logic and physics at level 20, and a drawn frame at 1280x720.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "engine/anim/anim_system.h"
#include "engine/audio/audio_system.h"
#include "engine/data/scene_manager.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/physics_system.h"
#include "engine/render/render_system.h"
#include "engine/store/store.h"
#include "engine/ui/ui_system.h"
#include "game/progress/utils.h"

#include "bench/alloc_counter.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

// The program's set of engine parts around one world.
struct Game {
  World world;
  SceneManager scenes{world};
  PhysicsSystem physics{world};
  NavSystem nav{world};
  AnimSystem anim{world};
  AudioSystem audio{world, [] {
                      AudioSettings s;
                      s.output = AudioOutput::None;
                      s.preloadClips = false;
                      return s;
                    }()};
  ui::UiRuntime ui{world};
  bool Load(int level) {
    Robot::Utils::selectedlevel = level;
    return scenes.LoadNow("GamePlay");
  }
};

fs::path TempDir(const char* stem) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/tmp/%s-XXXXXX", stem);
  return mkdtemp(buf);
}

void LoadToFirstFrame(benchmark::State& state, bool cold) {
  const fs::path save = TempDir("ironshift-bench-save");
  const fs::path cache = TempDir("ironshift-bench-nav");
  Store::Default().Open(save);
  NavMesh::SetCacheDirectory(cache);
  if (!cold) {  // bake once so every timed load finds the mesh in the cache
    Game g;
    g.Load(1);
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      fs::remove_all(cache);
      fs::create_directories(cache);
      state.ResumeTiming();
    }
    auto g = std::make_unique<Game>();
    if (!g->Load(1)) state.SkipWithError("GamePlay did not load");
    g->world.Frame(1 / 60.f);
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  Store::Default().Close();
  fs::remove_all(save);
  fs::remove_all(cache);
}
void BM_GamePlayLoadWarmNavCache(benchmark::State& s) { LoadToFirstFrame(s, false); }
void BM_GamePlayLoadColdNavBake(benchmark::State& s) { LoadToFirstFrame(s, true); }
BENCHMARK(BM_GamePlayLoadWarmNavCache)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GamePlayLoadColdNavBake)->Unit(benchmark::kMillisecond)->Iterations(3);

// Game logic, physics, navigation, animation and UI of one frame, level 20, headless.
void BM_Level20Frame(benchmark::State& state) {
  const fs::path save = TempDir("ironshift-bench-save");
  Store::Default().Open(save);
  Game g;
  if (!g.Load(20)) state.SkipWithError("GamePlay did not load");
  for (int i = 0; i < 30; ++i) g.world.Frame(1 / 60.f);
  long allocations = 0;
  bench::AllocationTrace(true);  // IRON_TRACE_ALLOC=1: where one frame allocates
  g.world.Frame(1 / 60.f);
  bench::AllocationTrace(false);
  for (auto _ : state) {
    const long before = bench::Allocations();
    g.world.Frame(1 / 60.f);
    allocations += bench::Allocations() - before;
  }
  state.counters["objects"] = static_cast<double>(g.world.objectCount());
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / state.iterations();
  Store::Default().Close();
  fs::remove_all(save);
}
BENCHMARK(BM_Level20Frame)->Unit(benchmark::kMicrosecond);

// A drawn frame of the level-20 start view at 1280x720 (llvmpipe here), with draw calls.
void BM_Level20DrawnFrame(benchmark::State& state) {
  const fs::path save = TempDir("ironshift-bench-save");
  Store::Default().Open(save);
  Game g;
  RendererStart start;
  if (!StartRenderer(g.world, start)) {
    state.SkipWithError("no window (set SDL_VIDEODRIVER=offscreen)");
    return;
  }
  if (!g.Load(20)) state.SkipWithError("GamePlay did not load");
  for (int i = 0; i < 30; ++i) g.world.Frame(1 / 60.f);
  for (auto _ : state) g.world.Frame(1 / 60.f);
  if (RenderSystem* r = RenderSystem::Active()) {
    state.counters["draw_calls"] = r->stats().drawCalls;
    state.counters["instances"] = r->stats().instances;
    state.counters["triangles"] = static_cast<double>(r->stats().triangles);
  }
  StopRenderer();
  Store::Default().Close();
  fs::remove_all(save);
}
BENCHMARK(BM_Level20DrawnFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace iron

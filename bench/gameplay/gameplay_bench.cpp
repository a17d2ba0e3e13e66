// The game scene: from load request to first frame at level 20 as the program runs it (clips
// preloaded in the background, navigation mesh and clips cached on disk or made cold), a frame of
// game logic and physics at level 20, and a drawn frame at 1280x720, both as throughput (frames
// queued to the driver back to back, as the game loop runs) and completed (glFinish each frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "engine/anim/anim_system.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/data/scene_manager.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/physics_system.h"
#include "engine/render/render_system.h"
#include "engine/store/store.h"
#include "engine/ui/ui_system.h"
#include "game/enemies/soldier/ai.h"
#include "game/progress/utils.h"
#include "kits/vehicles/traffic.h"

#include "bench/alloc_counter.h"
#include "bench/process_cpu.h"
#include "bench/game_parts.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

// The program's set of engine parts around one world.
struct Game : bench::GameParts {
  using GameParts::GameParts;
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

// Level 20 from the load request to its first frame, with the clips preloaded in the background
// as the program does. Warm: the navigation mesh and the synthesized clips come from their disk
// caches; cold: both are made again every time. Background: the mesh bakes beside the load and
// the first frame, as in windowed play (the wait for it at the end is not timed).
void LoadToFirstFrame(benchmark::State& state, bool cold, bool background = false) {
  const fs::path save = TempDir("ironshift-bench-save");
  const fs::path cache = TempDir("ironshift-bench-nav");
  const fs::path clips = TempDir("ironshift-bench-clips");
  Store::Default().Open(save);
  NavMesh::SetCacheDirectory(cache);
  AudioClip::SetDiskCache(clips);
  if (!cold) {  // once, so every timed load finds the mesh and the clips on disk
    Game g(true);
    g.Load(20);
    for (const char* clip : {"gameplay_music", "menu_music"}) AudioClip::Load(clip);
  }
  for (auto _ : state) {
    state.PauseTiming();
    AudioClip::ClearCache();
    if (cold)
      for (const fs::path& dir : {cache, clips}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
      }
    state.ResumeTiming();
    auto g = std::make_unique<Game>(true);
    g->nav.bakeInBackground = background;
    if (!g->Load(20)) state.SkipWithError("GamePlay did not load");
    g->world.Frame(1 / 60.f);
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  AudioClip::StopPreloading();
  AudioClip::SetDiskCache({});
  Store::Default().Close();
  for (const fs::path& dir : {save, cache, clips}) fs::remove_all(dir);
}
void BM_GamePlayLoadLevel20Warm(benchmark::State& s) { LoadToFirstFrame(s, false); }
void BM_GamePlayLoadLevel20Cold(benchmark::State& s) { LoadToFirstFrame(s, true); }
BENCHMARK(BM_GamePlayLoadLevel20Warm)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GamePlayLoadLevel20Cold)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_GamePlayLoadLevel20ColdBackgroundBake(benchmark::State& s) { LoadToFirstFrame(s, true, true); }
BENCHMARK(BM_GamePlayLoadLevel20ColdBackgroundBake)->Unit(benchmark::kMillisecond)->Iterations(3);

// Game logic, physics, navigation, animation and UI of one frame, level 20, headless: the scene
// as it is (BM_Level20Frame), or with its civilian traffic set to N cars (BM_Level20FrameTraffic/N:
// every machine of the level is running, the armed vehicles driving in that traffic), or calm
// (BM_Level20FrameCalm: no traffic, no machines, soldiers standing without their brains, as the
// level was before those came). Each runs the same kFrames frames after the same start, so two
// builds are timed on the same play. The clips are preloaded as the program does it, and made
// before the timing starts, so no sound is synthesized in a timed frame (the program has them
// from its disk cache by then).
constexpr int kFrames = 3000;  // 50 s of play
enum class Content { AsItIs, Calm };
void Level20Frame(benchmark::State& state, int trafficCars, Content content = Content::AsItIs) {
  const fs::path save = TempDir("ironshift-bench-save");
  Store::Default().Open(save);
  Game g(true);
  if (!g.Load(20)) state.SkipWithError("GamePlay did not load");
  if (trafficCars >= 0) {
    if (auto* traffic = g.world.FindObjectOfType<vehicles::TrafficSystem>()) traffic->carCount = trafficCars;
    else state.SkipWithError("GamePlay has no traffic");
  }
  if (content == Content::Calm)
    for (const char* root : {"Traffic", "Enemies"})
      if (GameObject* o = g.world.FindByPath(root)) o->SetActive(false);
  for (int i = 0; i < 120; ++i) {
    g.world.Frame(1 / 60.f);  // the cars are on the streets, driving; the soldiers are out
    if (content != Content::Calm) continue;
    std::vector<Robot::AI*> brains;
    g.world.FindObjectsOfType(brains);
    for (Robot::AI* ai : brains) {
      ai->SetEnabled(false);
      ai->StopAllRoutines();
    }
  }
  AudioClip::WaitForPreload();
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
  if (auto* traffic = g.world.FindObjectOfType<vehicles::TrafficSystem>()) {
    state.counters["traffic_cars"] = traffic->carsDriven();
    state.counters["gliding"] = traffic->gliding;  // far cars on their lanes without wheels
  }
  Store::Default().Close();
  fs::remove_all(save);
}
void BM_Level20Frame(benchmark::State& s) { Level20Frame(s, -1); }
void BM_Level20FrameTraffic(benchmark::State& s) { Level20Frame(s, static_cast<int>(s.range(0))); }
void BM_Level20FrameCalm(benchmark::State& s) { Level20Frame(s, -1, Content::Calm); }
BENCHMARK(BM_Level20Frame)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_Level20FrameTraffic)->Arg(40)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(BM_Level20FrameCalm)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);

// A drawn frame of the level-20 start view at 1280x720 (llvmpipe here), with draw calls.
// Throughput: frames handed to the driver back to back, as the game loop does (llvmpipe then
// rasterizes one frame while the next is prepared). Completed: each frame waited for (glFinish).
// LP_NUM_THREADS sets llvmpipe's rasterizer threads; the FPS counter is frames per wall second.
void DrawnFrame(benchmark::State& state, bool finish, bool fullResolution) {
  const fs::path save = TempDir("ironshift-bench-save");
  Store::Default().Open(save);
  Game g;
  RendererStart start;
  start.window.vsync = false;
  if (!StartRenderer(g.world, start)) {
    state.SkipWithError("no window (set SDL_VIDEODRIVER=offscreen)");
    return;
  }
  if (!g.Load(20)) state.SkipWithError("GamePlay did not load");
  for (int i = 0; i < 30; ++i) g.world.Frame(1 / 60.f);  // uploads, shader warm-up
  RenderSystem* r = RenderSystem::Active();
  if (r && fullResolution) r->resolution.automatic = false;
  if (r && std::getenv("IRON_BENCH_PREPASS")) r->depthPrepass = std::atoi(std::getenv("IRON_BENCH_PREPASS"));
  for (int i = 0; i < 120; ++i) g.world.Frame(1 / 60.f);  // the scale settles
  const auto t0 = std::chrono::steady_clock::now();
  long stillRedraws = 0, movingCasters = 0;
  const double cpu0 = bench::ProcessCpuSeconds();
  for (auto _ : state) {
    g.world.Frame(1 / 60.f);
    if (finish && r) r->Finish();
    if (r) {
      stillRedraws += r->stats().stillShadowRedrawn;
      movingCasters += r->stats().shadowMovingCasters;
    }
  }
  if (r) r->Finish();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["FPS"] = wall > 0 ? double(state.iterations()) / wall : 0;
  if (r) {
    state.counters["draw_calls"] = r->stats().drawCalls;
    state.counters["instances"] = r->stats().instances;
    state.counters["triangles"] = static_cast<double>(r->stats().triangles);
    state.counters["scale"] = r->stats().resolutionScale;
    const double frames = std::max<double>(1, double(state.iterations()));
    state.counters["still_shadow_redraws"] = double(stillRedraws) / frames;  // per frame
    state.counters["moving_casters"] = double(movingCasters) / frames;
  state.counters["cpu_ms_all_threads"] = 1e3 * (bench::ProcessCpuSeconds() - cpu0) / frames;
  }
  StopRenderer();
  Store::Default().Close();
  fs::remove_all(save);
}
// As the program draws (the resolution scale keeps 60 frames a second), and at full resolution.
void BM_Level20DrawnFrame(benchmark::State& s) { DrawnFrame(s, false, false); }
void BM_Level20DrawnFrameCompleted(benchmark::State& s) { DrawnFrame(s, true, false); }
void BM_Level20DrawnFrameFullResolution(benchmark::State& s) { DrawnFrame(s, false, true); }
void BM_Level20DrawnFrameFullResolutionCompleted(benchmark::State& s) { DrawnFrame(s, true, true); }
BENCHMARK(BM_Level20DrawnFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Level20DrawnFrameCompleted)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Level20DrawnFrameFullResolution)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Level20DrawnFrameFullResolutionCompleted)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

}  // namespace
}  // namespace iron

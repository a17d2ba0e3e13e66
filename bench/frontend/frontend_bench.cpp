// The main menu: from load request to its first drawn frame, and a drawn frame of the hangar with
// its carousel turning, at 1280x720 (llvmpipe here). Run with SDL_VIDEODRIVER=offscreen.
// Budgets: the menu's first frame after the start-up scene <= 0.3 s; the hangar at >= 60 frames
// per second (fps counter, wall clock).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/game_parts.h"
#include "engine/anim/anim_system.h"
#include "engine/audio/audio_system.h"
#include "engine/data/scene_manager.h"
#include "engine/physics/physics_system.h"
#include "engine/render/render_system.h"
#include "engine/store/store.h"
#include "engine/ui/ui_system.h"
#include "game/frontend/ui_manager.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

using Menu = bench::GameParts;  // the program's engine parts around one world

// The renderer on `m` with `scene` loaded and drawn `frames` times. False (the benchmark skipped
// with the reason) when there is no window or the scene does not load.
bool Shown(benchmark::State& state, Menu& m, const char* scene, int frames) {
  RendererStart start;
  if (!StartRenderer(m.world, start)) {
    state.SkipWithError("no window (set SDL_VIDEODRIVER=offscreen)");
    return false;
  }
  if (!m.scenes.LoadNow(scene)) {
    state.SkipWithError("a scene did not load");
    return false;
  }
  for (int i = 0; i < frames; ++i) m.world.Frame(1 / 60.f);
  return true;
}

struct Save {
  fs::path dir;
  Save() {
    char buf[] = "/tmp/ironshift-bench-menu-XXXXXX";
    dir = mkdtemp(buf);
    Store::Default().Open(dir);
    Store::Default().SetInt("ConsentAd", 1);  // the consent screen is not part of the menu
  }
  ~Save() {
    Store::Default().Close();
    fs::remove_all(dir);
  }
};

// A program started straight into the menu (--scene "main menu"): the renderer is new, so this
// first frame also builds every shader and uploads every texture the menu draws.
void BM_MainMenuLoadToFirstDrawnFrame(benchmark::State& state) {
  Save save;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Menu>();
    RendererStart start;
    if (!StartRenderer(m->world, start)) {
      state.SkipWithError("no window (set SDL_VIDEODRIVER=offscreen)");
      return;
    }
    state.ResumeTiming();
    if (!m->scenes.LoadNow("main menu")) state.SkipWithError("main menu did not load");
    m->world.Frame(1 / 60.f);
    state.PauseTiming();
    StopRenderer();
    m.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainMenuLoadToFirstDrawnFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// The way a player comes: the start-up scene has been shown (its backdrop draws the same stage and
// robot), the notice is accepted, and the menu loads and draws its first frame. The budget.
void BM_MainMenuFromStartupToFirstDrawnFrame(benchmark::State& state) {
  Save save;
  Menu m;
  if (!Shown(state, m, "startup", 30)) return;
  for (auto _ : state) {
    if (!m.scenes.LoadNow("main menu")) state.SkipWithError("main menu did not load");
    m.world.Frame(1 / 60.f);
    state.PauseTiming();
    m.scenes.LoadNow("startup");
    m.world.Frame(1 / 60.f);
    state.ResumeTiming();
  }
  StopRenderer();
}
BENCHMARK(BM_MainMenuFromStartupToFirstDrawnFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HangarCarouselDrawnFrame(benchmark::State& state) {
  Save save;
  Menu m;
  if (!Shown(state, m, "main menu", 1)) return;
  auto* ui = m.world.FindObjectOfType<Robot::UIManager>();
  ui->PlayBtnHandler();
  for (int i = 0; i < 60; ++i) m.world.Frame(1 / 60.f);  // the camera settles on the stage
  int frame = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (++frame % 90 == 0) ui->RightArrow();  // a new entry now and then, as a player browses
    m.world.Frame(1 / 60.f);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  state.counters["fps"] = static_cast<double>(state.iterations()) / seconds;  // wall clock: frames shown
  if (RenderSystem* r = RenderSystem::Active()) {
    state.counters["draw_calls"] = r->stats().drawCalls;
    state.counters["triangles"] = static_cast<double>(r->stats().triangles);
  }
  StopRenderer();
}
BENCHMARK(BM_HangarCarouselDrawnFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace iron

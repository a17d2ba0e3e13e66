// Renderer benchmarks at 1280x720 under SDL_VIDEODRIVER=offscreen (llvmpipe where there is no
// GPU). Each iteration is one whole frame: gather, cull, shadow map, camera pass, overlay, swap,
// and glFinish so that the time is the frame's, not the time to queue it. Counters: draw calls,
// triangles, instances.
//   showroom  content/scenes/showroom.json (robot, car, buildings, particles)
//   city      400 buildings and 50 models; the budget is 200 draw calls
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/render/scenes.h"
#include "engine/data/scene_loader.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"

namespace iron::bench {
namespace {

bool OpenWindowOnce() {
  static const bool open = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WindowSettings ws;
    ws.vsync = false;
    ws.hidden = true;
    return Window::Open(ws);
  }();
  return open;
}

void RunFrames(benchmark::State& state, World& world) {
  auto renderer = AttachRenderer(world);
  for (int i = 0; i < 3; ++i) world.Frame(1.0f / 60.0f);  // uploads and shader warm-up
  for (auto _ : state) {
    world.Frame(1.0f / 60.0f);
    renderer->Finish();
  }
  const RenderStats& s = renderer->stats();
  state.counters["drawCalls"] = s.drawCalls;
  state.counters["shadowDraws"] = s.shadowDrawCalls;
  state.counters["triangles"] = double(s.triangles);
  state.counters["instances"] = s.instances;
  state.counters["culled"] = s.culled;
}

void BM_Showroom(benchmark::State& state) {
  if (!OpenWindowOnce()) return state.SkipWithError("no window");
  World world;
  LoadError error;
  if (!LoadSceneNow(world, "showroom", &error)) return state.SkipWithError(error.message.c_str());
  RunFrames(state, world);
}
BENCHMARK(BM_Showroom)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_City400Buildings50Models(benchmark::State& state) {
  if (!OpenWindowOnce()) return state.SkipWithError("no window");
  World world;
  BuildCity(world, 400, 50);
  RunFrames(state, world);
  if (state.counters["drawCalls"] > 200) state.SkipWithError("over the budget of 200 draw calls");
}
BENCHMARK(BM_City400Buildings50Models)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace iron::bench

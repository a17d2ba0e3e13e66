// Engine overhead: the frame loop with many components and routines, scene file loading, and
// allocations per frame in the steady state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "engine/core/world.h"
#include "engine/data/scene_loader.h"

#include "bench/alloc_counter.h"

namespace iron {
namespace {

class Spinner : public Component {
  IRON_COMPONENT(Spinner)
 public:
  float angle = 0;
  void OnUpdate() override { angle += 1.0f; }
};
class Waiter : public Component {
  IRON_COMPONENT(Waiter)
 public:
  int wakes = 0;
  float every = 0.05f;
  Routine Loop() {
    for (;;) {
      co_await Wait(every);
      ++wakes;
    }
  }
};
class Idle : public Component {
  IRON_COMPONENT(Idle)
 public:
  int hp = 100;
  std::string kind = "robot";
};
IRON_REGISTER(Spinner) { t.Field<&Spinner::angle>("angle"); }
IRON_REGISTER(Waiter) { t.Field<&Waiter::every>("every"); }
IRON_REGISTER(Idle) {
  t.Field<&Idle::hp>("hp");
  t.Field<&Idle::kind>("kind");
}

// 10,000 components with a frame step and 1,000 running routines: the cost of one frame.
void BM_FrameWith10kComponentsAnd1kRoutines(benchmark::State& state) {
  World world;
  for (int i = 0; i < 10000; ++i) world.CreateObject("s")->AddComponent<Spinner>();
  for (int i = 0; i < 1000; ++i) {
    auto* w = world.CreateObject("w")->AddComponent<Waiter>();
    w->every = 0.01f * (1 + i % 10);
    w->StartRoutine(w->Loop());
  }
  world.Frame(1 / 60.f);
  world.Frame(1 / 60.f);
  long allocs = 0;
  for (auto _ : state) {
    const long before = bench::Allocations();
    world.Frame(1 / 60.f);
    allocs += bench::Allocations() - before;
  }
  state.counters["allocations_per_frame"] = static_cast<double>(allocs) / state.iterations();
}
BENCHMARK(BM_FrameWith10kComponentsAnd1kRoutines)->Unit(benchmark::kMicrosecond);

// A scene file of 5,000 objects: parse, build, resolve, activate.
void BM_LoadSceneOf5000Objects(benchmark::State& state) {
  std::ostringstream s;
  s << "{\"objects\": [";
  for (int i = 0; i < 5000; ++i) {
    if (i) s << ",";
    s << "{\"name\": \"o" << i << "\", \"position\": [" << i << ", 0, " << (i % 50) << "], \"rotation\": [0, " << (i % 360)
      << ", 0], \"components\": [{\"type\": \"Idle\", \"hp\": " << i << ", \"kind\": \"car\"}";
    if (i % 2) s << ", {\"type\": \"Spinner\"}";
    s << "]}";
  }
  s << "]}";
  const std::string text = s.str();
  for (auto _ : state) {
    auto world = std::make_unique<World>();
    LoadError error;
    if (!BuildScene(*world, "bench.json", text, &error)) state.SkipWithError(error.message.c_str());
    benchmark::DoNotOptimize(world->objectCount());
    state.PauseTiming();
    world.reset();  // tear-down is not part of the load
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadSceneOf5000Objects)->Unit(benchmark::kMillisecond);

// Leaving a scene of 5,000 objects: every disable and destroy step, then the memory.
void BM_UnloadSceneOf5000Objects(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    for (int i = 0; i < 5000; ++i) {
      GameObject* o = world->CreateObject("o");
      o->AddComponent<Idle>();
      if (i % 2) world->CreateObject("child", &o->transform())->AddComponent<Spinner>();
    }
    world->Frame(1 / 60.f);
    state.ResumeTiming();
    world->UnloadScene();
  }
}
BENCHMARK(BM_UnloadSceneOf5000Objects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace iron

// Store write latency on a real file: the budget is a median of at most 50 µs and no write over
// 2 ms across 10,000 writes at 60 per second (one per frame).
//
// Pacing: by default the 16.7 ms between frames is not slept; the store does no work between two
// sets (no background thread, automatic checkpoints off), so this measures what a set itself costs.
// IRON_BENCH_REAL_PACING=1 sleeps to real 60 Hz deadlines (about 167 s per case). On the dev VM
// that roughly sextuples the median (~110 µs): the thread wakes cold after each sleep, and an
// in-memory SQLite set paced the same way also rises, from ~5 µs to ~50 µs. Compare both.
// Every measured write is a real committed set of a changed value on a real file in TMPDIR.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWrites = 10000;
constexpr auto kFrame = std::chrono::microseconds(16667);

class TempSave {
 public:
  TempSave() {
    std::string pattern = (fs::temp_directory_path() / "ironshift-bench-XXXXXX").native();
    dir_ = mkdtemp(pattern.data());
  }
  ~TempSave() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

double PercentileUs(std::vector<double> us, double q) {
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
}

// One frame = one SetInt of a new value; checkpoint only where the engine would (scene loads,
// here every `sceneEvery` writes; 0 = never, so the safety-net checkpoint is measured too).
void WritesAt60Hz(benchmark::State& state) {
  const int sceneEvery = static_cast<int>(state.range(0));
  const bool realPacing = std::getenv("IRON_BENCH_REAL_PACING") != nullptr;
  for (auto _ : state) {
    TempSave save;
    iron::Store store;
    if (store.Open(save.dir()) != iron::Store::Backing::File) {
      state.SkipWithError("could not open a save file");
      return;
    }
    std::vector<double> us;
    us.reserve(kWrites);
    std::vector<double> checkpointMs;
    auto deadline = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
      const auto t0 = Clock::now();
      store.SetInt("Gold", i);
      const auto t1 = Clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      if (sceneEvery && (i + 1) % sceneEvery == 0) {
        store.Checkpoint();
        checkpointMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
      }
      if (realPacing) std::this_thread::sleep_until(deadline += kFrame);
    }
    if (store.GetInt("Gold", -1) != kWrites - 1) state.SkipWithError("last write not stored");
    state.counters["median_us"] = PercentileUs(us, 0.5);
    state.counters["p99_us"] = PercentileUs(us, 0.99);
    state.counters["max_us"] = *std::max_element(us.begin(), us.end());
    state.counters["over_2ms"] = static_cast<double>(
        std::count_if(us.begin(), us.end(), [](double v) { return v > 2000.0; }));
    state.counters["checkpoint_max_ms"] =
        checkpointMs.empty() ? 0.0 : *std::max_element(checkpointMs.begin(), checkpointMs.end());
  }
}
BENCHMARK(WritesAt60Hz)
    ->Arg(3600)
    ->Arg(0)
    ->ArgName("scene_every")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Plain throughput of the three kinds of set, a set of an unchanged value, and a get.
void SetIntChanged(benchmark::State& state) {
  TempSave save;
  iron::Store store;
  store.Open(save.dir());
  std::int32_t v = 0;
  for (auto _ : state) store.SetInt("Gold", ++v);
  store.Checkpoint();
}
BENCHMARK(SetIntChanged)->Unit(benchmark::kMicrosecond);

void SetFloatUnchanged(benchmark::State& state) {
  TempSave save;
  iron::Store store;
  store.Open(save.dir());
  for (auto _ : state) store.SetFloat("music", 0.5f);  // the settings slider, every frame
}
BENCHMARK(SetFloatUnchanged)->Unit(benchmark::kMicrosecond);

void SetStringChanged(benchmark::State& state) {
  TempSave save;
  iron::Store store;
  store.Open(save.dir());
  std::string s = "name";
  int i = 0;
  for (auto _ : state) {
    s.back() = static_cast<char>('a' + (++i % 26));
    store.SetString("name", s);
  }
  store.Checkpoint();
}
BENCHMARK(SetStringChanged)->Unit(benchmark::kMicrosecond);

void GetInt(benchmark::State& state) {
  TempSave save;
  iron::Store store;
  store.Open(save.dir());
  store.SetInt("Gold", 5);
  for (auto _ : state) benchmark::DoNotOptimize(store.GetInt("Gold"));
}
BENCHMARK(GetInt)->Unit(benchmark::kMicrosecond);

void OpenExistingSave(benchmark::State& state) {
  TempSave save;
  {
    iron::Store store;
    store.Open(save.dir());
    for (int i = 0; i < 100; ++i) store.SetInt("stars" + std::to_string(i), i % 4);
  }
  for (auto _ : state) {
    iron::Store store;
    store.Open(save.dir());
  }
}
BENCHMARK(OpenExistingSave)->Unit(benchmark::kMillisecond);

}  // namespace

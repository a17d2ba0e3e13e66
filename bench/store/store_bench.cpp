// Store write latency on a real file: the budget is a median of at most 50 µs and no write over
// 2 ms across 10,000 writes at 60 per second (one per frame), measured on the caller's thread.
//
// A set updates the store's in-memory table and queues the commit for the store's writer thread.
// Each frame reports two figures:
//  - set_*    : what the game's thread pays for the set (the budget applies to this);
//  - commit_* : from the start of the set until Flush() returns, i.e. until the value is committed
//               to the file (what a crash-safety figure would use).
// Pacing: by default the 16.7 ms between frames is not slept, but every frame ends with the value
// committed, so each set finds the writer idle, as it does in the game. IRON_BENCH_REAL_PACING=1
// sleeps to real 60 Hz deadlines (about 167 s per case): both threads then wake cold after each
// sleep, which on the dev VM made a synchronous set cost ~110 µs at the median. Compare both.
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
// as_the_game = 1: the engine's way: no wait for each commit (the writer may be busy when the
// next set comes) and the scene-load checkpoint asked of the writer (RequestCheckpoint);
// checkpoint_max_ms is then what the request costs the game's thread. Sets 1 ms apart (sixteen
// times the game's rate; a burst of over a thousand sets in one go would wait for ring room).
void WritesAt60Hz(benchmark::State& state) {
  const int sceneEvery = static_cast<int>(state.range(0));
  const bool asTheGame = state.range(1) != 0;
  const bool realPacing = std::getenv("IRON_BENCH_REAL_PACING") != nullptr;
  for (auto _ : state) {
    TempSave save;
    iron::Store store;
    if (store.Open(save.dir()) != iron::Store::Backing::File) {
      state.SkipWithError("could not open a save file");
      return;
    }
    std::vector<double> us, commitUs;
    us.reserve(kWrites);
    commitUs.reserve(kWrites);
    std::vector<double> checkpointMs;
    auto deadline = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
      const auto t0 = Clock::now();
      store.SetInt("Gold", i);
      const auto t1 = Clock::now();
      if (!asTheGame) store.Flush();
      const auto t2 = Clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      commitUs.push_back(std::chrono::duration<double, std::micro>(t2 - t0).count());
      if (sceneEvery && (i + 1) % sceneEvery == 0) {
        const auto c0 = Clock::now();
        if (asTheGame)
          store.RequestCheckpoint();
        else
          store.Checkpoint();
        checkpointMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
      }
      if (realPacing)
        std::this_thread::sleep_until(deadline += kFrame);
      else if (asTheGame)  // frames apart, but 16x faster than the game: the writer works meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    store.Flush();
    if (store.GetInt("Gold", -1) != kWrites - 1) state.SkipWithError("last write not stored");
    auto over2ms = [](const std::vector<double>& v) {
      return static_cast<double>(std::count_if(v.begin(), v.end(), [](double x) { return x > 2000.0; }));
    };
    state.counters["set_median_us"] = PercentileUs(us, 0.5);
    state.counters["set_p99_us"] = PercentileUs(us, 0.99);
    state.counters["set_max_us"] = *std::max_element(us.begin(), us.end());
    state.counters["set_over_2ms"] = over2ms(us);
    state.counters["commit_median_us"] = PercentileUs(commitUs, 0.5);
    state.counters["commit_p99_us"] = PercentileUs(commitUs, 0.99);
    state.counters["commit_max_us"] = *std::max_element(commitUs.begin(), commitUs.end());
    state.counters["commit_over_2ms"] = over2ms(commitUs);
    state.counters["checkpoint_max_ms"] =
        checkpointMs.empty() ? 0.0 : *std::max_element(checkpointMs.begin(), checkpointMs.end());
  }
}
BENCHMARK(WritesAt60Hz)
    ->Args({3600, 0})
    ->Args({0, 0})
    ->Args({3600, 1})
    ->ArgNames({"scene_every", "as_the_game"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Plain throughput of the three kinds of set, a set of an unchanged value, and a get. Back to back,
// the queue fills within a thousand sets, so a changed set then runs at the writer's commit rate.
void SetIntChanged(benchmark::State& state) {
  TempSave save;
  iron::Store store;
  store.Open(save.dir());
  std::int32_t v = 0;
  for (auto _ : state) store.SetInt("Gold", ++v);
  store.Checkpoint();
}
BENCHMARK(SetIntChanged)->Unit(benchmark::kMicrosecond);

// One changed set and the wait for its commit, back to back: the writer's own cost per set.
void SetIntChangedAndFlush(benchmark::State& state) {
  TempSave save;
  iron::Store store;
  store.Open(save.dir());
  std::int32_t v = 0;
  for (auto _ : state) {
    store.SetInt("Gold", ++v);
    store.Flush();
  }
  store.Checkpoint();
}
BENCHMARK(SetIntChangedAndFlush)->Unit(benchmark::kMicrosecond);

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

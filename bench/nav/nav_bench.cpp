// Navigation in the 400 × 400 m benchmark city (bench/physics/city_fixture.h).
// Budgets (issue 3): cold bake <= 1 s on the development machine, warm load from the cache
// <= 50 ms, DetourCrowd update with 200 agents <= 1 ms.
//
// Bakes and loads go the way a scene load goes: NavSystem::Build collects the static colliders'
// triangles, hashes them, then bakes (cache off) or reads the cache file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "bench/physics/city_fixture.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/nav/nav_system.h"

namespace iron::bench {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ironshift-navbench-XXXXXX").native();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Argument: bake threads (0: one per core).
void BM_ColdBakeCity(benchmark::State& state) {
  World world;
  BuildCity(world);
  NavSystem nav(world);
  NavMesh::SetCacheDirectory({});  // every build bakes
  NavBakeSettings settings;
  settings.threads = static_cast<int>(state.range(0));
  NavSystem::BuildReport r;
  for (auto _ : state) {
    nav.Clear();
    r = nav.Build(settings);
    if (r.source != NavSystem::BuildReport::Source::Baked) state.SkipWithError("the bake failed");
  }
  state.counters["tiles"] = r.tiles;
  state.counters["polygons"] = r.polygons;
  state.counters["threads"] =
      settings.threads > 0 ? settings.threads : std::thread::hardware_concurrency();
}
BENCHMARK(BM_ColdBakeCity)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmLoadCityFromCache(benchmark::State& state) {
  TempDir cache;
  World world;
  BuildCity(world);
  NavSystem nav(world);
  NavMesh::SetCacheDirectory(cache.path());
  const NavBakeSettings settings;
  nav.Build(settings);  // writes the cache file
  for (auto _ : state) {
    nav.Clear();
    if (nav.Build(settings).source != NavSystem::BuildReport::Source::Cache)
      state.SkipWithError("not from cache");
  }
  std::error_code ec;
  state.counters["fileKB"] =
      fs::begin(fs::directory_iterator(cache.path())) != fs::directory_iterator()
          ? fs::file_size(fs::directory_iterator(cache.path())->path(), ec) / 1024.0
          : 0;
}
BENCHMARK(BM_WarmLoadCityFromCache)->Unit(benchmark::kMillisecond)->Iterations(20);

// One frame of 200 agents walking between street crossings (a new destination on arrival).
// Manual time: the frame's Animate alone; p99_us and worst_us are the slow frames [µs].
void BM_Crowd200Agents(benchmark::State& state) {
  TempDir cache;
  World world;
  BuildCity(world);
  NavSystem nav(world);
  NavMesh::SetCacheDirectory(cache.path());
  nav.Build(NavBakeSettings{});
  std::mt19937 rng(11);
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 200; ++i) {
    GameObject* o = world.CreateObject("soldier");
    o->transform().SetPosition(StreetPoint(rng, 0));
    auto* a = o->AddComponent<NavMeshAgent>();
    a->speed = 3.5f;
    a->acceleration = 60;  // the soldiers' spawn step sets 60
    agents.push_back(a);
  }
  int onMesh = 0;
  for (NavMeshAgent* a : agents) {
    onMesh += a->isOnNavMesh();
    a->SetDestination(StreetPoint(rng, 0));
  }
  constexpr float kFrame = 1.0f / 60.0f;
  for (int i = 0; i < 120; ++i) nav.Animate(kFrame);  // paths found, everyone walking
  std::vector<double> frames;
  frames.reserve(state.max_iterations);
  for (auto _ : state) {
    for (NavMeshAgent* a : agents)
      if (!a->hasPath() && !a->pathPending()) a->SetDestination(StreetPoint(rng, 0));
    const auto t0 = std::chrono::steady_clock::now();
    nav.Animate(kFrame);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frames.push_back(s);
    state.SetIterationTime(s);
  }
  int moving = 0;
  for (NavMeshAgent* a : agents) moving += glm::length(a->velocity()) > 0.5f;
  state.counters["onMesh"] = onMesh;
  state.counters["moving"] = moving;
  std::sort(frames.begin(), frames.end());
  state.counters["p99_us"] = frames[frames.size() * 99 / 100] * 1e6;
  state.counters["worst_us"] = frames.back() * 1e6;
}
BENCHMARK(BM_Crowd200Agents)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_PathCornerToCorner(benchmark::State& state) {
  TempDir cache;
  World world;
  BuildCity(world);
  NavSystem nav(world);
  NavMesh::SetCacheDirectory(cache.path());
  nav.Build(NavBakeSettings{});
  const glm::vec3 from(-kCitySize / 2 + kBlock, 0, -kCitySize / 2 + kBlock);
  const glm::vec3 to(kCitySize / 2 - kBlock, 0, kCitySize / 2 - kBlock);
  NavMeshPath path;
  for (auto _ : state) {
    NavMesh::CalculatePath(from, to, path);
    benchmark::DoNotOptimize(path.corners.data());
  }
  state.counters["corners"] = static_cast<double>(path.corners.size());
  state.counters["complete"] = path.status == NavMeshPath::Status::Complete;
}
BENCHMARK(BM_PathCornerToCorner)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace iron::bench

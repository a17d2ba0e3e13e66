// Physics queries and stepping in the 400-building benchmark city (city_fixture.h).
// Budgets (issue 3): ray first hit <= 3 µs, ray all hits <= 5 µs, sphere overlap r = 50 <= 30 µs.
//
// Rays start at street crossings, 1.5–30 m up, in a random direction that is mostly level, and run
// the benchmark's argument in metres: 30 (a soldier's shot, a muzzle ray) or 100 (a long sight
// line). They hit buildings, the ground or nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/physics/city_fixture.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace iron::bench {
namespace {

constexpr int kQueries = 4096;
constexpr float kSmashRadius = 50.0f;  // [m] the robot's ground smash

struct Ray {
  glm::vec3 origin, dir;
};

class City {
 public:
  City() {
    BuildCity(world);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> height(1.5f, 30), angle(0, 6.2831853f), tilt(-0.3f, 0.3f);
    for (int i = 0; i < kQueries; ++i) {
      const float a = angle(rng);
      rays.push_back({StreetPoint(rng, height(rng)),
                      glm::normalize(glm::vec3(std::sin(a), tilt(rng), std::cos(a)))});
    }
    world.Frame(0.02f);  // one step: the broadphase settles
  }
  World world;
  PhysicsSystem physics{world};
  std::vector<Ray> rays;
};

City& TheCity() {
  static City city;
  return city;
}

void BM_RaycastFirstHit(benchmark::State& state) {
  City& city = TheCity();
  const float length = static_cast<float>(state.range(0));
  size_t i = 0, hits = 0;
  RaycastHit hit;
  for (auto _ : state) {
    const Ray& r = city.rays[i++ % kQueries];
    hits += Physics::Raycast(r.origin, r.dir, &hit, length);
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit%"] = 100.0 * hits / state.iterations();
}
BENCHMARK(BM_RaycastFirstHit)->Arg(30)->Arg(100);

void BM_RaycastAllHits(benchmark::State& state) {
  City& city = TheCity();
  const float length = static_cast<float>(state.range(0));
  size_t i = 0, total = 0;
  std::vector<RaycastHit> hits;
  hits.reserve(16);
  for (auto _ : state) {
    const Ray& r = city.rays[i++ % kQueries];
    total += Physics::RaycastAll(r.origin, r.dir, hits, length);
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["hits/ray"] = static_cast<double>(total) / state.iterations();
}
BENCHMARK(BM_RaycastAllHits)->Arg(30)->Arg(100);

void BM_OverlapSphere50(benchmark::State& state) {
  City& city = TheCity();
  size_t i = 0, total = 0;
  std::vector<Collider*> found;
  found.reserve(64);
  for (auto _ : state) {
    const Ray& r = city.rays[i++ % kQueries];
    total += Physics::OverlapSphere({r.origin.x, 1, r.origin.z}, kSmashRadius, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["found"] = static_cast<double>(total) / state.iterations();
}
BENCHMARK(BM_OverlapSphere50);

// One fixed step of the city with 20 balls rolling about and one raycast vehicle driving.
void BM_FixedStepCityWithVehicle(benchmark::State& state) {
  World world;
  BuildCity(world);
  PhysicsSystem physics(world);
  std::mt19937 rng(3);
  for (int i = 0; i < 20; ++i) {
    GameObject* ball = world.CreateObject("ball");
    ball->transform().SetPosition(StreetPoint(rng, 1));
    ball->AddComponent<SphereCollider>();
    ball->AddComponent<Rigidbody>()->SetVelocity({2, 0, 1});
  }
  GameObject* car = world.CreateObject("car");
  car->transform().SetPosition({10, 0.8f, 0});
  auto* shell = car->AddComponent<BoxCollider>();
  shell->SetSize({1.8f, 0.6f, 4});
  shell->SetCenter({0, 0.3f, 0});
  car->AddComponent<Rigidbody>()->SetMass(1000);
  std::vector<WheelCollider*> wheels;
  for (glm::vec3 c : {glm::vec3(-0.8f, 0.3f, 1.3f), glm::vec3(0.8f, 0.3f, 1.3f),
                      glm::vec3(-0.8f, 0.3f, -1.3f), glm::vec3(0.8f, 0.3f, -1.3f)}) {
    GameObject* w = world.CreateObject("wheel", &car->transform());
    w->transform().SetLocalPosition(c);
    wheels.push_back(w->AddComponent<WheelCollider>());
  }
  for (WheelCollider* w : wheels) w->motorTorque = 100;
  for (int i = 0; i < 50; ++i) world.Frame(0.02f);
  for (auto _ : state) physics.FixedStep(0.02f);
}
BENCHMARK(BM_FixedStepCityWithVehicle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace iron::bench

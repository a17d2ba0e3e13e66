// The vehicles kit: one car, and city traffic.
//   BM_CarStep/0, /1, /2   a frame of one physics step (0.02 s) of the benchmark city with no car
//                          (0), a car parked on its wheels (1), a car driven round a circle at
//                          12 m/s (2): /2 − /0 is a driven car's whole cost per step (its driver,
//                          its wheels' rays, its body in the solver); counts its allocations
//   BM_Traffic/10, /40, /160   a frame of one physics step of the game's city plan (8 × 8
//                          blocks, kerbs and buildings as colliders) with that many traffic cars
//                          driving: the traffic's step, every car's driver, the physics step;
//                          `gliding` counts the far cars on their lanes without wheels
//   BM_TrafficAllOnWheels/N  the same with every car on its wheels (glideFarCars off)
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/physics/city_fixture.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"
#include "game/city/city_layout.h"
#include "kits/vehicles/car_driver.h"
#include "kits/vehicles/traffic.h"

#include "bench/alloc_counter.h"

namespace vehicles {
namespace {

constexpr float kStep = 0.02f;  // [s] the game's physics step

// A car as the game's car templates build it: body box, low centre of mass, four wheels.
iron::GameObject* MakeCar(iron::World& world, bool active, glm::vec3 at = glm::vec3(0)) {
  iron::GameObject* car = world.CreateObject("car");
  if (!active) car->SetActive(false);
  car->transform().SetPosition(at);
  auto* box = car->AddComponent<iron::BoxCollider>();
  box->SetSize({1.9f, 1.1f, 4.2f});
  box->SetCenter({0, 0.85f, 0});
  auto* rb = car->AddComponent<iron::Rigidbody>();
  rb->SetMass(1200);
  rb->SetCenterOfMass({0, 0.4f, 0.05f});
  const glm::vec3 corners[4] = {{-0.86f, 0.66f, 1.35f}, {0.86f, 0.66f, 1.35f}, {-0.86f, 0.66f, -1.3f},
                                {0.86f, 0.66f, -1.3f}};
  for (const glm::vec3& c : corners) {
    iron::GameObject* w = world.CreateObject("wheel", &car->transform());
    w->transform().SetLocalPosition(c);
    auto* wc = w->AddComponent<iron::WheelCollider>();
    wc->radius = 0.36f;
    wc->suspensionDistance = 0.3f;
  }
  car->AddComponent<CarDriver>();
  return car;
}

void BM_CarStep(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  iron::World world;
  iron::PhysicsSystem physics(world);
  iron::bench::BuildCity(world);
  // A flat pad beside the city to drive round on.
  iron::GameObject* pad = world.CreateObject("pad");
  pad->transform().SetPosition({600, -0.5f, 0});
  pad->AddComponent<iron::BoxCollider>()->SetSize({200, 1, 200});
  CarDriver* car = nullptr;
  if (mode > 0) car = MakeCar(world, true, {600, 0.3f, 0})->GetComponent<CarDriver>();
  auto drive = [&] {
    if (mode == 2) car->Move(0.5f, car->speed < 12 ? 0.6f : 0.0f, 0, 0);
  };
  for (int i = 0; i < 300; ++i) {  // settle, get up to speed
    drive();
    world.Frame(kStep);
  }
  long allocations = 0;
  for (auto _ : state) {
    const long before = iron::bench::Allocations();
    drive();
    world.Frame(kStep);
    allocations += iron::bench::Allocations() - before;
  }
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / state.iterations();
  if (car) state.counters["speed_m_s"] = car->speed;
}
BENCHMARK(BM_CarStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void Traffic(benchmark::State& state, bool glide) {
  const int count = static_cast<int>(state.range(0));
  iron::World world;
  iron::PhysicsSystem physics(world);
  const Robot::CityLayout plan = Robot::MakeCityLayout(Robot::CityParams{});
  const glm::vec2 size = plan.extentMax - plan.extentMin;
  iron::GameObject* ground = world.CreateObject("ground");
  ground->transform().SetPosition({0, -0.5f, 0});
  ground->AddComponent<iron::BoxCollider>()->SetSize({size.x + 200, 1, size.y + 200});
  for (const Robot::Block& b : plan.blocks) {
    iron::GameObject* kerb = world.CreateObject("kerb");
    const glm::vec2 c = (b.min + b.max) * 0.5f, s = b.max - b.min;
    kerb->transform().SetPosition({c.x, 0.1f, c.y});
    kerb->AddComponent<iron::BoxCollider>()->SetSize({s.x, 0.2f, s.y});
  }
  for (const Robot::Building& b : plan.buildings) {
    iron::GameObject* o = world.CreateObject("building");
    o->transform().SetPosition(b.center + glm::vec3(0, 0.2f + b.size.y / 2, 0));
    o->AddComponent<iron::BoxCollider>()->SetSize(b.size);
  }
  iron::GameObject* player = world.CreateObject("player");
  iron::GameObject* carTemplate = MakeCar(world, false);
  auto* traffic = world.CreateObject("traffic")->AddComponent<TrafficSystem>();
  traffic->carTemplate = carTemplate;
  traffic->player = &player->transform();
  traffic->carCount = count;
  traffic->glideFarCars = glide;
  traffic->spawnMaxDistance = 260;
  traffic->recycleDistance = 300;
  const int columns = static_cast<int>(plan.roadsX.size()), rows = static_cast<int>(plan.roadsZ.size());
  std::vector<int> node(static_cast<size_t>(columns * rows));
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) node[j * columns + i] = traffic->graph().AddNode(plan.Intersection(i, j));
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      if (i + 1 < columns) traffic->graph().AddRoad(node[j * columns + i], node[j * columns + i + 1], plan.params.roadWidth);
      if (j + 1 < rows) traffic->graph().AddRoad(node[j * columns + i], node[(j + 1) * columns + i], plan.params.roadWidth);
    }
  traffic->RoadsChanged();
  for (int i = 0; i < 500; ++i) world.Frame(kStep);  // all cars out and driving
  long allocations = 0;
  for (auto _ : state) {
    const long before = iron::bench::Allocations();
    world.Frame(kStep);
    allocations += iron::bench::Allocations() - before;
  }
  state.counters["cars"] = traffic->cars;
  state.counters["us_per_car"] = benchmark::Counter(static_cast<double>(state.iterations()) * traffic->cars,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / state.iterations();
  state.counters["overlaps"] = traffic->overlapEvents;
  state.counters["off_road"] = traffic->offRoadEvents;
  state.counters["gliding"] = traffic->gliding;
}
void BM_Traffic(benchmark::State& s) { Traffic(s, true); }
void BM_TrafficAllOnWheels(benchmark::State& s) { Traffic(s, false); }
BENCHMARK(BM_Traffic)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrafficAllOnWheels)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vehicles

// The robot on foot in the 400-building benchmark city (bench/physics/city_fixture.h).
// Budget: one robot's locomotion step (the ground ray, the head-room sphere casts, the animator
// parameters, one evaluation of the robot controller and the root-motion hand-over) <= 20 µs,
// with no allocation per step; and the cost of one camera drag event.
//   build/test/bench/player/robot_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "bench/alloc_counter.h"
#include "bench/physics/city_fixture.h"
#include "engine/anim/animator.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/ui/controls.h"
#include "engine/ui/element.h"
#include "game/player/camera_drag.h"
#include "game/player/free_look_cam.h"
#include "game/player/third_person_character.h"

namespace iron::bench {
namespace {

// The robot's part hierarchy as the model has it (the joints the clips move).
void Skeleton(World& world, GameObject* robot) {
  auto child = [&](const char* name, GameObject* parent) {
    return world.CreateObject(name, &parent->transform());
  };
  GameObject* hips = child("Hips", robot);
  hips->transform().SetLocalPosition({0, 1.35f, 0});
  GameObject* torso = child("Torso", hips);
  child("Head", child("Neck", torso));
  child("ForearmL", child("ArmL", child("ShoulderL", torso)));
  child("ForearmR", child("ArmR", child("ShoulderR", torso)));
  child("FootL", child("ShinL", child("LegL", hips)));
  child("FootR", child("ShinR", child("LegR", hips)));
}

struct Scene {
  Scene() {
    BuildCity(world);
    robot = world.CreateObject("Robot");
    robot->transform().SetPosition({0, 0, 0});  // a street crossing at the city's centre
    auto* body = robot->AddComponent<Rigidbody>();
    body->mass = 600;
    auto* capsule = robot->AddComponent<CapsuleCollider>();
    capsule->radius = 0.7f;
    capsule->height = 3.4f;
    capsule->center = {0, 1.7f, 0};
    Skeleton(world, robot);
    animator = robot->AddComponent<Animator>();
    animator->controller = "robot";
    character = robot->AddComponent<Robot::ThirdPersonCharacter>();
    character->m_GroundCheckDistance = 0.35f;
    for (int i = 0; i < 60; ++i) world.Frame(kStep);  // settled on the street, started

    GameObject* rigObject = world.CreateObject("RobotCam");
    GameObject* pivot = world.CreateObject("Pivot", &rigObject->transform());
    world.CreateObject("Camera", &pivot->transform());
    rig = rigObject->AddComponent<Robot::FreeLookCam>();
    rig->m_Pivot = &pivot->transform();
    rig->Robots = {robot, robot};
    rig->FindAndTargetPlayer();
    drag = world.CreateObject("CameraPanel")->AddComponent<Robot::CameraDrag>();
    drag->thirdPerson = rig;
  }
  static constexpr float kStep = 0.02f;
  World world;
  PhysicsSystem physics{world};
  GameObject* robot = nullptr;
  Animator* animator = nullptr;
  Robot::ThirdPersonCharacter* character = nullptr;
  Robot::FreeLookCam* rig = nullptr;
  Robot::CameraDrag* drag = nullptr;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// One physics step of one robot, as the controls drive it: an order that sweeps round (so the
// robot turns and the walk/run/turn blend moves), then the animator's step and root motion.
void BM_RobotLocomotionStep(benchmark::State& state) {
  Scene& s = TheScene();
  long steps = 0;
  const long before = Allocations();
  for (auto _ : state) {
    const float a = 0.05f * float(steps % 126);
    const float length = 0.5f + 0.5f * std::sin(0.013f * float(steps));
    s.character->Move(length * glm::vec3(std::sin(a), 0, std::cos(a)), false, false);
    s.animator->Evaluate(Scene::kStep);
    ++steps;
  }
  const long allocations = Allocations() - before;
  state.counters["allocs_per_step"] = double(allocations) / double(steps);
  if (!s.character->m_IsGrounded) state.SkipWithError("the robot is not standing on the street");
}
BENCHMARK(BM_RobotLocomotionStep)->Unit(benchmark::kMicrosecond);

// One drag movement on the camera panel: the orbit, the tilt and the robot turned to the view.
void BM_CameraDragEvent(benchmark::State& state) {
  Scene& s = TheScene();
  ui::PointerEventData ev;
  long events = 0;
  const long before = Allocations();
  for (auto _ : state) {
    ev.delta = {float(events % 40) - 20.0f, float(events % 13) - 6.0f};
    s.drag->OnDrag(ev);
    ++events;
  }
  state.counters["allocs_per_event"] = double(Allocations() - before) / double(events);
}
BENCHMARK(BM_CameraDragEvent)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace iron::bench

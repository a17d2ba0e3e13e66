// The Animate phase with N robots running the robot controller (a 2D blend of five clips over
// eleven parts), and one animator's evaluation on its own.
//   build-av/bench/anim/bench_anim
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace {

using namespace iron;

// The parts of the renderer's robot that the clips move, with its extra shoulder and neck joints.
GameObject* MakeRobot(World& world, int i) {
  GameObject* robot = world.CreateObject("Robot " + std::to_string(i));
  auto child = [&](const char* name, GameObject* parent) {
    return world.CreateObject(name, &parent->transform());
  };
  GameObject* hips = child("Hips", robot);
  GameObject* torso = child("Torso", hips);
  child("Head", child("Neck", torso));
  child("ForearmL", child("ArmL", child("ShoulderL", torso)));
  child("ForearmR", child("ArmR", child("ShoulderR", torso)));
  child("ShinL", child("LegL", hips));
  child("ShinR", child("LegR", hips));
  auto* a = robot->AddComponent<Animator>();
  a->controller = "robot";
  a->applyRootMotion = true;
  a->SetFloat("Forward", 0.1f * (i % 10));
  a->SetFloat("Turn", 0.05f * (i % 7) - 0.15f);
  return robot;
}

void BM_AnimatePhase(benchmark::State& state) {
  World world;
  AnimSystem anim(world);
  for (int i = 0; i < state.range(0); ++i) MakeRobot(world, i);
  world.Frame(1.0f / 60);
  for (auto _ : state) anim.Animate(1.0f / 60);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["us_per_animator"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimatePhase)->Arg(1)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

// A real World with a physics system and input, a ground plane and drones made as the flying-car
// template makes them: a dynamic body with a box collider, the Drone on top.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "kits/droneflight/drone.h"

namespace droneflight::testing {

// Steps a real world by hand at 60 frames a second, over ground whose top lies at y = 0. Tests
// place drones and walls, then advance time with Seconds. Input state is static, so it is reset at
// both ends to keep injected keys out of the next test.
class FlightTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  FlightTest() {
    iron::Input::Reset();
    world.AddSystem(&input, iron::InputSystem::kOrder);
    iron::GameObject* ground = world.CreateObject("Ground");
    ground->transform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<iron::BoxCollider>()->SetSize({1000, 1, 1000});
  }
  ~FlightTest() override {
    world.Frame(kFrame);
    world.RemoveSystem(&input);
    iron::Input::Reset();
  }

  void Seconds(float s) {
    // Adding 0.5 rounds to the nearest frame, so 0.1 s gives 6 frames even if the division lands
    // just under 6.
    for (int i = 0, n = static_cast<int>(s / kFrame + 0.5f); i < n; ++i) world.Frame(kFrame);
  }

  Drone* MakeDrone(const std::string& name, const glm::vec3& at, float yaw = 0, bool active = true) {
    iron::GameObject* o = world.CreateObject(name);
    // Inactive until pose, body and collider are set, since the drone takes its heading and hold
    // height from the transform when switched on.
    o->SetActive(false);
    o->transform().SetPosition(at);
    o->transform().SetEulerAngles({0, yaw, 0});
    auto* body = o->AddComponent<iron::Rigidbody>();
    body->mass = 1400;
    body->useGravity = false;
    auto* box = o->AddComponent<iron::BoxCollider>();
    box->SetSize({3.2f, 1.2f, 4.2f});
    box->SetCenter({0, 0.9f, 0});
    Drone* d = o->AddComponent<Drone>();
    o->SetActive(active);
    return d;
  }

  iron::GameObject* MakeWall(const glm::vec3& center, const glm::vec3& size) {
    iron::GameObject* o = world.CreateObject("Wall");
    o->transform().SetPosition(center);
    o->AddComponent<iron::BoxCollider>()->SetSize(size);
    return o;
  }

  // Declared first because physics is built from it; it is therefore destroyed last.
  iron::World world;
  iron::InputSystem input;
  iron::PhysicsSystem physics{world};
};

}  // namespace droneflight::testing

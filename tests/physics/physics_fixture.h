// tests/physics/physics_fixture.h — a World with a PhysicsSystem, and helpers to build small
// scenes of colliders and bodies for the physics tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"

namespace iron::test {

// Records what the physics world reports to its object.
class ContactRecorder final : public Component {
  IRON_COMPONENT(ContactRecorder)

 public:
  void OnTriggerEnter(Component& other) override { triggers.push_back(&other); }
  void OnCollisionEnter(Component& other) override { collisions.push_back(&other); }
  std::vector<Component*> triggers, collisions;
};

class PhysicsTest : public ::testing::Test {
 protected:
  static constexpr float kStep = 0.02f;  // one frame of this length runs exactly one fixed step

  GameObject* Box(const std::string& name, const glm::vec3& position, const glm::vec3& size,
                  int layer = 0) {
    GameObject* o = world.CreateObject(name);
    o->SetLayer(layer);
    o->transform().SetPosition(position);
    o->AddComponent<BoxCollider>()->SetSize(size);
    return o;
  }

  GameObject* Ball(const std::string& name, const glm::vec3& position, float radius,
                   float mass = 1) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(position);
    o->AddComponent<SphereCollider>()->SetRadius(radius);
    o->AddComponent<Rigidbody>()->SetMass(mass);
    return o;
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) world.Frame(kStep);
  }

  World world;
  PhysicsSystem physics{world};
};

}  // namespace iron::test

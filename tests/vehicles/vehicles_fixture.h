// tests/vehicles/vehicles_fixture.h — a real physics world with flat ground and cars built the way
// the game's car template builds them, for the vehicles kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"
#include "kits/vehicles/car_driver.h"

namespace vehicles::test {

class VehiclesTest : public ::testing::Test {
 protected:
  static constexpr float kStep = 0.02f;  // one frame of this length runs one fixed step

  iron::GameObject* Box(const std::string& name, const glm::vec3& center, const glm::vec3& size) {
    iron::GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(center);
    o->AddComponent<iron::BoxCollider>()->SetSize(size);
    return o;
  }

  void Ground(float size = 600) { Box("ground", {0, -0.5f, 0}, {size, 1, size}); }

  // The parts of a 1200 kg hatchback as the car templates give them: body box, low centre of
  // mass, four wheels (front-left, front-right, rear-left, rear-right) and a CarDriver; with
  // `models`, a model node per wheel for the driver to move.
  CarDriver* BuildCar(iron::GameObject& car, int wheelCount = 4, bool models = false) {
    auto* box = car.AddComponent<iron::BoxCollider>();
    box->SetSize({1.9f, 1.1f, 4.2f});
    box->SetCenter({0, 0.85f, 0});
    auto* rb = car.AddComponent<iron::Rigidbody>();
    rb->SetMass(1200);
    rb->SetDrag(0, 0.3f);
    rb->SetCenterOfMass({0, 0.4f, 0.05f});
    const glm::vec3 corners[4] = {{-0.86f, 0.66f, 1.35f}, {0.86f, 0.66f, 1.35f}, {-0.86f, 0.66f, -1.3f},
                                  {0.86f, 0.66f, -1.3f}};
    const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    for (int i = 0; i < wheelCount; ++i) {
      iron::GameObject* w = world.CreateObject(std::string("wheel ") + names[i], &car.transform());
      w->transform().SetLocalPosition(corners[i]);
      auto* wc = w->AddComponent<iron::WheelCollider>();
      wc->radius = 0.36f;
      wc->suspensionDistance = 0.3f;
      if (!models) continue;
      iron::GameObject* model = world.CreateObject(names[i], &car.transform());
      model->transform().SetLocalPosition(corners[i] - glm::vec3(0, 0.3f, 0));
    }
    return car.AddComponent<CarDriver>();
  }

  CarDriver* Car(const std::string& name, const glm::vec3& position, float yaw = 0, int wheelCount = 4) {
    iron::GameObject* car = world.CreateObject(name);
    car->transform().SetPositionAndRotation(position, iron::EulerToQuat({0, yaw, 0}));
    return BuildCar(*car, wheelCount, true);
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) world.Frame(kStep);
  }
  void Seconds(float s) { Steps(static_cast<int>(s / kStep + 0.5f)); }
  // Holds the inputs for `s` seconds (as a binder that calls Move every step would).
  void Drive(CarDriver* car, float steer, float accel, float brake, float s) {
    for (int i = 0; i < static_cast<int>(s / kStep + 0.5f); ++i) {
      car->Move(steer, accel, -brake, 0);
      Steps(1);
    }
  }

  iron::World world;
  iron::PhysicsSystem physics{world};
};

}  // namespace vehicles::test

// tests/enemies/soldier/soldier_fixture.h — a small street for soldiers: a real Bullet world, a
// navigation mesh baked from a 100 × 100 m yard (with a building when asked), the player's robot
// body (tag "Player", kinematic, kept out of the bake), a form manager that only publishes the
// robot (its object stays inactive; it still takes "Onhit"), and soldiers made as the level
// controller makes them: every field in place before the object becomes active.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/model.h"
#include "engine/ui/graphics.h"
#include "game/enemies/soldier/ai.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/soldier_weapon.h"

namespace soldier_testing {

using namespace iron;
using Robot::AI;
using Robot::ControllerSwitchManager;
using Robot::WaypointGroup;
using weapons::SoldierWeapon;

class SoldierTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;
  static constexpr float kRobotEye = ControllerSwitchManager::kRobotEye;

  SoldierTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ironshift-soldier-XXXXXX").native();
    cacheDir = mkdtemp(pattern.data());
    savedCacheDir = NavMesh::cacheDirectory();
    NavMesh::SetCacheDirectory(cacheDir);
    Box("ground", {0, -0.5f, 0}, {100, 1, 100});
  }
  ~SoldierTest() override {
    world.Frame(kFrame);  // pending destructions go before the world does
    NavMesh::SetCacheDirectory(savedCacheDir);
    std::error_code ec;
    std::filesystem::remove_all(cacheDir, ec);
  }

  GameObject* Box(const std::string& name, const glm::vec3& position, const glm::vec3& size, int layer = 0) {
    GameObject* o = world.CreateObject(name);
    o->SetLayer(layer);
    o->transform().SetPosition(position);
    o->AddComponent<BoxCollider>()->SetSize(size);
    return o;
  }

  // A building: a 10 × 20 × 10 m block standing on the yard, centred at (x, z).
  GameObject* Building(float x, float z, const glm::vec3& size = {10, 20, 10}) {
    return Box("building", {x, size.y / 2, z}, size);
  }

  // Bakes the mesh from what stands now, places the player and runs a frame (queries see it).
  void Bake() {
    NavBakeSettings settings;
    settings.threads = 1;
    ASSERT_TRUE(nav.Build(settings).ok());
    Frames(1);
  }

  // The robot body the soldiers hunt, and the manager that publishes it.
  void MakePlayer(const glm::vec3& position) {
    robot = world.CreateObject("Robot");
    robot->SetTag("Player");
    robot->transform().SetPosition(position);
    auto* body = robot->AddComponent<Rigidbody>();
    body->isKinematic = true;
    body->useGravity = false;
    auto* capsule = robot->AddComponent<CapsuleCollider>();
    capsule->SetRadius(0.7f);
    capsule->SetHeight(3.4f);
    capsule->SetCenter({0, 1.7f, 0});

    GameObject* m = world.CreateObject("PlayerManager");
    m->SetActive(false);  // no scene set-up: only the fields the soldiers read
    manager = m->AddComponent<ControllerSwitchManager>();
    manager->activePlayer = &robot->transform();
    manager->targeteye = kRobotEye;
    manager->hurtAnimation = world.CreateObject("Hurt");
    manager->healthBar = world.CreateObject("HealthBar")->AddComponent<ui::Image>();
  }

  // A soldier at `position` facing `yaw` [deg], made inactive, set up by `setUp`, then activated.
  template <class F>
  AI* Soldier(const glm::vec3& position, float yaw, F&& setUp, bool withModel = false) {
    GameObject* o = world.CreateObject("soldier");
    o->SetActive(false);
    o->SetTag("Enemy");
    o->transform().SetPosition(position);
    o->transform().SetEulerAngles({0, yaw, 0});
    if (withModel) {
      o->AddComponent<Model>()->model = "soldier";
      o->AddComponent<Animator>()->controller = "soldier";
    }
    auto* body = o->AddComponent<Rigidbody>();
    body->isKinematic = true;
    body->useGravity = false;
    auto* capsule = o->AddComponent<CapsuleCollider>();
    capsule->SetRadius(0.4f);
    capsule->SetHeight(1.9f);
    capsule->SetCenter({0, 0.95f, 0});
    auto* agent = o->AddComponent<NavMeshAgent>();
    agent->radius = 0.4f;
    agent->height = 1.9f;
    agent->angularSpeed = 540;
    auto* gun = o->AddComponent<SoldierWeapon>();
    gun->inaccuracy = 0;
    auto* ai = o->AddComponent<AI>();
    ai->controllerSwitch = manager;
    ai->factionNum = 2;
    setUp(*ai);
    o->SetActive(true);
    return ai;
  }
  AI* Soldier(const glm::vec3& position, float yaw = 0) {
    return Soldier(position, yaw, [](AI&) {});
  }

  // A route of waypoints at the given points, as a waypoint group's children.
  WaypointGroup* Route(const std::vector<glm::vec3>& points) {
    GameObject* g = world.CreateObject("Route");
    for (size_t i = 0; i < points.size(); ++i) {
      GameObject* w = world.CreateObject("Point " + std::to_string(i + 1), &g->transform());
      w->transform().SetPosition(points[i]);
    }
    return g->AddComponent<WaypointGroup>();
  }

  // Runs the soldier past its spawn and its perception warm-up, then stops its routines, so a
  // test can drive the perception test by hand.
  void Quiet(AI& ai) {
    Seconds(AI::kSpawnDelay + AI::kWarmUp + 0.1f);
    ai.StopAllRoutines();
    ai.turning = false;
  }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }
  void Seconds(float seconds) { Frames(static_cast<int>(seconds / kFrame + 0.5f)); }
  float Now() const { return static_cast<float>(world.clock().time); }

  static float Flat(const glm::vec3& a, const glm::vec3& b) {
    return glm::length(glm::vec2(a.x - b.x, a.z - b.z));
  }

  std::filesystem::path cacheDir, savedCacheDir;
  World world;
  PhysicsSystem physics{world};
  NavSystem nav{world};
  AnimSystem anim{world};
  GameObject* robot = nullptr;
  ControllerSwitchManager* manager = nullptr;
};

}  // namespace soldier_testing

// The enemy machines in a real physics world: the shared targeting and cadence rule, the flying
// robot's heading, the armed vehicle's tyres on its wheels, and how a level sets its machines out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"
#include "game/enemies/machines/ai_air_robot.h"
#include "game/enemies/machines/car_wheels.h"
#include "game/enemies/machines/machine_gun.h"
#include "game/enemies/machines/machine_placement.h"
#include "game/enemies/machines/wreck.h"
#include "engine/render/particles.h"

namespace Robot::testing {
namespace {

using iron::GameObject;

// Takes the machines' hits the way the form manager does: by the message "Onhit".
class HitCounter : public iron::Component {
  IRON_COMPONENT(HitCounter)

 public:
  int hits = 0;
  void Onhit() { ++hits; }
};

IRON_REGISTER(HitCounter) { t.Op<&HitCounter::Onhit>("Onhit"); }

class MachinesTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  ~MachinesTest() override { world.Frame(kFrame); }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }

  GameObject* Box(const std::string& name, glm::vec3 at, glm::vec3 size, const char* tag = nullptr) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(at);
    o->AddComponent<iron::BoxCollider>()->SetSize(size);
    if (tag) o->SetTag(tag);
    return o;
  }
  // A muzzle at the origin, 1.5 m up, looking along +Z turned by `yaw` degrees.
  GameObject* Muzzle(float yaw = 0) {
    GameObject* m = world.CreateObject("Muzzle");
    m->transform().SetPosition({0, 1.5f, 0});
    m->transform().SetEulerAngles({0, yaw, 0});
    return m;
  }

  iron::World world;
  iron::PhysicsSystem physics{world};
};

TEST_F(MachinesTest, InRangeCountsTheRadiusItselfAndNothingBeyond) {
  struct Case {
    glm::vec3 target;
    float radius;
    bool in;
  } cases[] = {
      {{25, 0, 0}, 25, true},      {{25.001f, 0, 0}, 25, false}, {{0, 25, 0}, 25, true},
      {{15, 20, 0}, 25, true},     {{15, 20.01f, 0}, 25, false}, {{0, 0, 0}, 0, true},
      {{0.01f, 0, 0}, 0, false},   {{3, 0, 4}, -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(machines::InRange({0, 0, 0}, c.target, c.radius), c.in)
        << c.target.x << "," << c.target.y << "," << c.target.z << " r=" << c.radius;
}

// One row: where the player's box stands, whether a wall stands between, the tag of what the
// muzzle sees, the clock against nextfire, and what the rule must do.
TEST_F(MachinesTest, AShotGoesOnlyWhenTheMuzzleRayMeetsThePlayerFirstAndTheCadenceAllows) {
  struct Case {
    const char* what;
    glm::vec3 target;
    bool wall;
    const char* tag;
    float muzzleYaw;
    double clock;
    bool rayHitsPlayer, fired;
  } cases[] = {
      {"straight ahead, cadence open", {0, 1.5f, 20}, false, "Player", 0, 1.0, true, true},
      {"at the very end of the ray", {0, 1.5f, 25.4f}, false, "Player", 0, 1.0, true, true},
      {"just past the ray's end", {0, 1.5f, 26.0f}, false, "Player", 0, 1.0, false, false},
      {"behind a wall", {0, 1.5f, 20}, true, "Player", 0, 1.0, false, false},
      {"not the player", {0, 1.5f, 20}, false, "Enemy", 0, 1.0, false, false},
      {"muzzle turned away", {0, 1.5f, 20}, false, "Player", 40, 1.0, false, false},
      {"clock exactly at nextfire", {0, 1.5f, 20}, false, "Player", 0, 0.5, true, false},
      {"clock before nextfire", {0, 1.5f, 20}, false, "Player", 0, 0.2, true, false},
  };
  GameObject* manager = world.CreateObject("PlayerManager");
  auto* counter = manager->AddComponent<HitCounter>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* target = Box("Target", c.target, {1, 3, 1}, c.tag);
    GameObject* wall = c.wall ? Box("Wall", {0, 1.5f, 10}, {6, 6, 1}) : nullptr;
    GameObject* muzzle = Muzzle(c.muzzleYaw);
    Frames();  // the physics world takes the new colliders
    float nextfire = 0.5f;
    const int before = counter->hits;
    const machines::FireTest shot =
        machines::Shoot(muzzle->transform(), 25.0f, 0.25f, nextfire, c.clock, manager);
    EXPECT_EQ(shot.rayHitPlayer, c.rayHitsPlayer);
    EXPECT_EQ(shot.fired, c.fired);
    EXPECT_EQ(counter->hits - before, c.fired ? 1 : 0);
    EXPECT_FLOAT_EQ(nextfire, c.fired ? float(c.clock + 0.25) : 0.5f);
    if (c.rayHitsPlayer) { EXPECT_NEAR(shot.end.z, c.target.z - 0.5f, 1e-3f); }
    for (GameObject* o : {target, wall, muzzle})
      if (o) world.Destroy(o);
    Frames();
  }
}

TEST_F(MachinesTest, TheCadenceAllowsOneShotPerFireRateOfGameTime) {
  GameObject* manager = world.CreateObject("PlayerManager");
  auto* counter = manager->AddComponent<HitCounter>();
  Box("Player", {0, 1.5f, 15}, {1, 3, 1}, "Player");
  GameObject* muzzle = Muzzle();
  Frames();
  float nextfire = 0.25f;
  // Every frame of two game seconds at 60 frames a second: at most four a second.
  for (int frame = 1; frame <= 120; ++frame)
    machines::Shoot(muzzle->transform(), 25, 0.25f, nextfire, frame * double(kFrame), manager);
  EXPECT_EQ(counter->hits, 7);  // at 0.2667, 0.5167, ... 1.7667 s: strictly past each nextfire
  // No receiver: the ray is cast, nothing is fired and the cadence does not move.
  float still = 0;
  EXPECT_FALSE(machines::Shoot(muzzle->transform(), 25, 0.25f, still, 10.0, nullptr).fired);
  EXPECT_EQ(still, 0);
}

TEST_F(MachinesTest, TheFlyingRobotSnapsItsHeadingToThePlayerAndKeepsItsPitchAndRoll) {
  GameObject* player = Box("Player", {10, 0, 10}, {1, 3, 1}, "Player");
  GameObject* robot = world.CreateObject("FlyingRobot");
  robot->SetActive(false);
  robot->transform().SetEulerAngles({4, 200, -3});
  auto* ai = robot->AddComponent<AIAirRobot>();
  ai->activePlayer = &player->transform();  // no form manager in this scene: the target is given
  robot->SetActive(true);
  Frames();
  glm::vec3 e = robot->transform().eulerAngles();
  EXPECT_NEAR(e.y, 45.0f, 0.01f);
  EXPECT_NEAR(e.x, 4.0f, 0.01f);
  EXPECT_NEAR(e.z, 357.0f, 0.01f);
  // Out of range it does not turn at all.
  player->transform().SetPosition({-30, 0, 0});
  Frames();
  EXPECT_NEAR(robot->transform().eulerAngles().y, 45.0f, 0.01f);
}

TEST_F(MachinesTest, TyresTakeTheirWheelsPosesEveryFrameEvenFarFromThePlayer) {
  Box("Ground", {0, -0.5f, 0}, {40, 1, 40});
  GameObject* car = world.CreateObject("Vehicle");
  car->SetActive(false);
  car->transform().SetPosition({0, 1.2f, 0});
  car->AddComponent<iron::Rigidbody>()->mass = 1200;
  car->AddComponent<iron::BoxCollider>()->SetSize({1.8f, 0.8f, 4});
  auto* wheels = car->AddComponent<CarWheels>();
  const glm::vec3 at[4] = {{-0.9f, 0, 1.3f}, {0.9f, 0, 1.3f}, {-0.9f, 0, -1.3f}, {0.9f, 0, -1.3f}};
  std::vector<GameObject*> tyres;
  for (int i = 0; i < 4; ++i) {
    GameObject* w = world.CreateObject("Wheel" + std::to_string(i), &car->transform());
    w->transform().SetLocalPosition(at[i]);
    wheels->WheelColliders.emplace_back(w->AddComponent<iron::WheelCollider>());
    tyres.push_back(world.CreateObject("Tyre" + std::to_string(i), &car->transform()));
    wheels->tireMeshes.emplace_back(&tyres.back()->transform());
  }
  wheels->WheelColliders[0]->steerAngle = 20;
  car->SetActive(true);
  Frames(90);  // it settles on its springs, front wheels turned
  for (int i = 0; i < 4; ++i) {
    glm::vec3 p;
    glm::quat q;
    ASSERT_TRUE(wheels->WheelColliders[i]->GetWorldPose(p, q)) << i;
    // The tyre was placed in the frame step, before the fixed steps of the next frame.
    EXPECT_LT(glm::distance(tyres[i]->transform().position(), p), 0.05f) << i;
    EXPECT_GT(std::abs(glm::dot(tyres[i]->transform().rotation(), q)), 0.99f) << i;
  }
  EXPECT_LT(tyres[0]->transform().position().y, car->transform().position().y);
}

TEST_F(MachinesTest, ACustomCentreOfMassReplacesTheComputedOne) {
  for (const bool custom : {false, true}) {
    GameObject* car = world.CreateObject("Vehicle");
    car->SetActive(false);
    car->transform().SetPosition({0, 5, 0});
    auto* body = car->AddComponent<iron::Rigidbody>();
    body->useGravity = false;
    auto* box = car->AddComponent<iron::BoxCollider>();
    box->SetSize({2, 1, 4});
    box->SetCenter({0, 1, 0});
    auto* wheels = car->AddComponent<CarWheels>();
    wheels->useCustomCenterOfMass = custom;
    wheels->centerOfMassOffset = {0, 0, 0};
    car->SetActive(true);
    Frames();
    EXPECT_NEAR(body->worldCenterOfMass().y, custom ? 5.0f : 6.0f, 1e-3f) << custom;
    world.Destroy(car);
    Frames();
  }
}

TEST_F(MachinesTest, AWreckBurnsAndBlocksTheRoadForItsTimeThenGoes) {
  GameObject* wreck = world.CreateObject("Wreck");
  wreck->SetActive(false);
  auto* box = wreck->AddComponent<iron::BoxCollider>();
  auto* burning = wreck->AddComponent<Wreck>();
  burning->burnSeconds = 1.0f;
  burning->fadeSeconds = 0.5f;
  GameObject* fire = world.CreateObject("Fire", &wreck->transform());
  auto* flames = fire->AddComponent<iron::ParticleSystem>();
  flames->looping = true;
  flames->emissionRate = 30;
  wreck->SetActive(true);
  iron::Ref<GameObject> alive = wreck;
  Frames(30);  // half a second: burning
  EXPECT_TRUE(burning->burning());
  EXPECT_TRUE(box->isActiveAndEnabled());
  EXPECT_TRUE(flames->isPlaying());
  Frames(36);  // past its burn: the fire stops, the road is free, the wreck still smoulders
  EXPECT_FALSE(burning->burning());
  EXPECT_FALSE(box->isActiveAndEnabled());
  EXPECT_FALSE(flames->isPlaying());
  EXPECT_TRUE(alive);
  Frames(32);
  EXPECT_FALSE(alive);
}

TEST(MachinePlacement, PostsAreSpreadFarFromTheStartAndFromEachOther) {
  const std::vector<glm::vec3> posts = {{10, 0, 0}, {100, 0, 0}, {-100, 0, 0}, {0, 0, 100}, {95, 0, 5}};
  EXPECT_EQ(MachinePlacement::SpreadPosts(posts, {0, 0, 0}, 3), (std::vector<int>{1, 2, 3}));
  // The height of a post does not count: drones hover, vehicles drive.
  EXPECT_EQ(MachinePlacement::SpreadPosts({{0, 70, 10}, {0, 0, 20}}, {0, 0, 0}, 1), std::vector<int>{1});
  EXPECT_TRUE(MachinePlacement::SpreadPosts(posts, {0, 0, 0}, 0).empty());
  EXPECT_EQ(MachinePlacement::SpreadPosts(posts, {0, 0, 0}, 9).size(), posts.size());
}

TEST(MachinePlacement, ACarQuotaSplitsIntoVehiclesAndOneFlyingRobotInThree) {
  iron::World world;
  GameObject* v = world.CreateObject("Vehicles");
  GameObject* f = world.CreateObject("FlyingRobots");
  for (int i = 0; i < 4; ++i) world.CreateObject("V", &v->transform());
  for (int i = 0; i < 2; ++i) world.CreateObject("F", &f->transform());
  GameObject* holder = world.CreateObject("Enemies");
  holder->SetActive(false);
  auto* p = holder->AddComponent<MachinePlacement>();
  p->vehicles = &v->transform();
  p->flyingRobots = &f->transform();
  struct Case {
    int quota, vehicles, flying;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 2, 1}, {6, 4, 2}, {7, 4, 2}, {-1, 0, 0}};
  for (const Case& c : cases) {
    const MachinePlacement::Split s = p->SplitCarQuota(c.quota);
    EXPECT_EQ(s.vehicles, c.vehicles) << c.quota;
    EXPECT_EQ(s.flyingRobots, c.flying) << c.quota;
  }
}

}  // namespace
}  // namespace Robot::testing

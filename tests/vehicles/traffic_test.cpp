// tests/vehicles/traffic_test.cpp — the traffic on a real Bullet world: a small town of 3 × 3
// junctions with kerbed blocks and buildings, cars copied from a template.
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "kits/vehicles/traffic.h"
#include "tests/vehicles/vehicles_fixture.h"

namespace vehicles::test {

// Counts the bodies that touch its object.
class Touches final : public iron::Component {
  IRON_COMPONENT(Touches)

 public:
  void OnCollisionEnter(iron::Component&) override { ++count; }
  int count = 0;
};
IRON_REGISTER(Touches) {}

namespace {

class TrafficTest : public VehiclesTest {
 protected:
  static constexpr float kPitch = 50, kRoad = 12;

  void SetUp() override {
    Ground(400);
    // Blocks between the roads: a 0.2 m kerb and a building on each.
    for (int bx = 0; bx < 2; ++bx)
      for (int bz = 0; bz < 2; ++bz) {
        const glm::vec3 c((bx + 0.5f) * kPitch, 0, (bz + 0.5f) * kPitch);
        const float side = kPitch - kRoad;
        Box("kerb", c + glm::vec3(0, 0.1f, 0), {side, 0.2f, side});
        Box("building", c + glm::vec3(0, 5.2f, 0), {side - 6, 10, side - 6});
      }
    marker = world.CreateObject("player");
    marker->transform().SetPosition({50, 0, 50});

    carTemplate = world.CreateObject("car template");
    carTemplate->SetActive(false);
    BuildCar(*carTemplate)->topSpeed = 18;

    iron::GameObject* o = world.CreateObject("traffic");
    traffic = o->AddComponent<TrafficSystem>();
    traffic->carTemplate = carTemplate;
    traffic->player = &marker->transform();
    traffic->carCount = 0;
    traffic->spawnMaxDistance = 120;
    traffic->startMinDistance = 8;
    traffic->spawnClearance = 10;
    int node[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) node[i][j] = traffic->graph().AddNode({i * kPitch, 0, j * kPitch});
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (i < 2) traffic->graph().AddRoad(node[i][j], node[i + 1][j], kRoad);
        if (j < 2) traffic->graph().AddRoad(node[i][j], node[i][j + 1], kRoad);
      }
    traffic->RoadsChanged();
  }

  // Runs `seconds` of fixed steps; returns the least distance any car came to `point` (x, z).
  float Run(float seconds, glm::vec3 point = glm::vec3(1e6f)) {
    float closest = 1e9f;
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      Steps(1);
      for (int c = 0; c < traffic->carsDriven(); ++c)
        if (CarDriver* d = traffic->car(c)) {
          const glm::vec3 p = d->transform().position();
          closest = std::min(closest, glm::length(glm::vec2(p.x - point.x, p.z - point.z)));
        }
    }
    return closest;
  }

  iron::GameObject* marker = nullptr;
  iron::GameObject* carTemplate = nullptr;
  TrafficSystem* traffic = nullptr;
};

TEST_F(TrafficTest, CarsFollowTheLanesWithoutLeavingTheRoadTouchingOrStandingStill) {
  traffic->carCount = 8;
  Run(90);
  EXPECT_EQ(traffic->cars, 8);
  EXPECT_EQ(traffic->offRoadEvents, 0);
  EXPECT_EQ(traffic->overlapEvents, 0);
  EXPECT_LT(traffic->longestStuck, 20.0f);
  EXPECT_GT(traffic->distanceDriven, 8 * 300.0f);  // about 4 m/s or more each, turns included
  for (int c = 0; c < traffic->carsDriven(); ++c) {
    CarDriver* d = traffic->car(c);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->transform().up().y, 0.95f);  // on its wheels
    EXPECT_EQ(d->gameObject().layer(), traffic->carLayer);
  }
}

TEST_F(TrafficTest, ACarGoesRoundSomethingStandingInItsLaneAndNeverIntoIt) {
  // An adopted car on the road along x = 0, northbound (lane x = 3), and a crate in its lane.
  iron::GameObject* car = world.CreateObject("armed");
  BuildCar(*car);
  car->transform().SetPosition({3, 0.05f, 8});
  Steps(1);
  auto* driver = car->GetComponent<CarDriver>();
  ASSERT_TRUE(traffic->Adopt(driver));
  iron::GameObject* crate = Box("crate", {3, 0.75f, 30}, {1.2f, 1.5f, 1.2f});
  auto* touches = crate->AddComponent<Touches>();
  Run(30);
  EXPECT_EQ(touches->count, 0);  // never touched it
  EXPECT_GE(traffic->swerves, 1);
  const glm::vec3 end = car->transform().position();
  EXPECT_TRUE(end.z > 40 || end.x > 10 || end.x < -10) << end.x << ", " << end.z;  // and got past it
  EXPECT_EQ(traffic->offRoadEvents, 0);
}

TEST_F(TrafficTest, FarCarsComeBackNearThePlayerButAdoptedOnesAreNeverMoved) {
  traffic->carCount = 4;
  traffic->recycleDistance = 60;
  traffic->spawnMinDistance = 10;
  traffic->spawnMaxDistance = 50;
  traffic->sightDistance = 5;
  iron::GameObject* armed = world.CreateObject("armed");
  BuildCar(*armed);
  armed->transform().SetPosition({97, 0.05f, 70});  // east road, northbound
  Run(2);
  ASSERT_TRUE(traffic->Adopt(armed->GetComponent<CarDriver>()));
  marker->transform().SetPosition({0, 0, 0});
  Run(20);
  EXPECT_GT(traffic->recycles, 0);
  for (int c = 0; c < traffic->carsDriven(); ++c) {
    CarDriver* d = traffic->car(c);
    if (&d->gameObject() == armed) continue;
    EXPECT_LT(glm::length(d->transform().position()), 60 + 20.0f);
  }
  // The adopted car drove on where it was, far from the player.
  EXPECT_GT(glm::length(armed->transform().position()), 60.0f);
  EXPECT_EQ(traffic->carsDriven(), 5);
}

TEST_F(TrafficTest, FarCarsGlideOnTheirLanesAndAreOnWheelsAgainNearThePlayerButAdoptedOnesNeverGlide) {
  // The player at the town's south-west corner; cars beyond 30 m of it glide.
  marker->transform().SetPosition({0, 0, 0});
  traffic->carCount = 8;
  traffic->sightDistance = 5;
  traffic->glideDistance = 30;
  traffic->wakeDistance = 25;
  iron::GameObject* armed = world.CreateObject("armed");
  BuildCar(*armed);
  armed->transform().SetPosition({97, 0.05f, 70});  // east road, northbound: far from the player
  Run(2);
  ASSERT_TRUE(traffic->Adopt(armed->GetComponent<CarDriver>()));
  int mostGliding = 0;
  bool adoptedGlided = false, nearGlided = false;
  for (int i = 0; i < static_cast<int>(60 / kStep); ++i) {
    Steps(1);
    mostGliding = std::max(mostGliding, static_cast<int>(traffic->gliding));
    adoptedGlided |= armed->GetComponent<iron::Rigidbody>()->isKinematic;
    for (int c = 0; c < traffic->carsDriven(); ++c) {
      CarDriver* d = traffic->car(c);
      const glm::vec3 p = d->transform().position();
      nearGlided |= d->body()->isKinematic && glm::length(glm::vec2(p.x, p.z)) < 25 - 1;
    }
  }
  EXPECT_GT(traffic->glides, 0);
  EXPECT_GT(mostGliding, 0);
  EXPECT_FALSE(adoptedGlided);  // it shoots and is shot: always on its wheels
  EXPECT_FALSE(nearGlided);
  EXPECT_EQ(traffic->offRoadEvents, 0);
  EXPECT_EQ(traffic->overlapEvents, 0);
  EXPECT_LT(traffic->longestStuck, 20.0f);
  EXPECT_GT(traffic->distanceDriven, 8 * 200.0f);

  // The player walks into the middle of the town: every car is near, on its wheels, driving.
  marker->transform().SetPosition({50, 0, 50});
  traffic->wakeDistance = 150;
  traffic->glideDistance = 160;
  const float before = traffic->distanceDriven;
  Run(10);
  EXPECT_EQ(traffic->gliding, 0);
  for (int c = 0; c < traffic->carsDriven(); ++c) {
    CarDriver* d = traffic->car(c);
    EXPECT_FALSE(d->body()->isKinematic);
    EXPECT_GT(d->transform().up().y, 0.95f);
  }
  EXPECT_GT(traffic->distanceDriven - before, 8 * 25.0f);
  EXPECT_EQ(traffic->offRoadEvents, 0);
  EXPECT_EQ(traffic->overlapEvents, 0);
}

// A standing body on a kinematic capsule, as the robot and the soldiers are.
iron::GameObject* Body(iron::World& world, const std::string& name, const glm::vec3& feet, float radius,
                       float height) {
  iron::GameObject* o = world.CreateObject(name);
  o->transform().SetPosition(feet);
  o->AddComponent<iron::Rigidbody>()->SetKinematic(true);
  auto* capsule = o->AddComponent<iron::CapsuleCollider>();
  capsule->SetRadius(radius);
  capsule->SetHeight(height);
  capsule->SetCenter({0, height / 2, 0});
  return o;
}

TEST_F(TrafficTest, CarsRoundTheRobotInACrossingAndASoldierAtItsExitNeverJamInThePlayersView) {
  // The robot stands in the middle of the town's centre crossing, the view on it from the
  // south; a soldier stands where the cars leave the crossing southward, just off the lane's
  // middle, so a car coming out of its turn meets it nose to nose. The camera sees every car
  // here, so none is ever moved away: a jam would last in front of the player.
  Body(world, "robot", {50, 0, 50}, 0.7f, 3.4f);
  iron::GameObject* soldier = Body(world, "soldier", {48.2f, 0, 36.5f}, 0.4f, 1.9f);
  auto* touches = soldier->AddComponent<Touches>();
  iron::GameObject* eye = world.CreateObject("camera");
  eye->SetTag("MainCamera");
  eye->transform().SetPosition({50, 6, 22});
  eye->transform().LookAt({50, 1, 50});
  eye->AddComponent<iron::Camera>();
  traffic->carCount = 10;
  traffic->spawnMaxDistance = 60;
  Run(180);
  ASSERT_EQ(iron::Camera::main(), eye->GetComponent<iron::Camera>());
  EXPECT_EQ(traffic->cars, 10);
  EXPECT_EQ(traffic->stuckRecycles, 0);   // in sight: no car was moved away
  EXPECT_LT(traffic->longestStuck, 20.0f);  // nobody waited long, at the soldier or behind it
  EXPECT_EQ(touches->count, 0);             // and nobody drove into the soldier
  EXPECT_EQ(traffic->overlapEvents, 0);
  EXPECT_GT(traffic->distanceDriven, 10 * 600.0f);  // they kept driving: about 3.3 m/s each or more
}

TEST_F(TrafficTest, ADestroyedAdoptedCarLeavesTheTraffic) {
  iron::GameObject* armed = world.CreateObject("armed");
  BuildCar(*armed);
  armed->transform().SetPosition({3, 0.05f, 20});
  Steps(1);
  ASSERT_TRUE(traffic->Adopt(armed->GetComponent<CarDriver>()));
  EXPECT_TRUE(traffic->Adopt(armed->GetComponent<CarDriver>()));  // once only
  EXPECT_EQ(traffic->carsDriven(), 1);
  world.Destroy(armed);
  Steps(2);
  EXPECT_EQ(traffic->carsDriven(), 0);
  EXPECT_FALSE(traffic->Adopt(nullptr));
}

TEST_F(TrafficTest, WithoutATemplateThereIsNoTrafficAndOneWarning) {
  iron::LogCapture log;
  traffic->carTemplate = nullptr;
  traffic->carCount = 5;
  Run(1);
  EXPECT_EQ(traffic->cars, 0);
  EXPECT_EQ(log.Count("carTemplate is unset"), 1);
}

}  // namespace
}  // namespace vehicles::test

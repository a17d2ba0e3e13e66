// tests/vehicles/car_camera_test.cpp — the car's chase camera: where it sits, walls, its view
// widening with speed, which car of a garage it follows.
#include <cmath>

#include "engine/render/camera.h"
#include "kits/vehicles/car_camera.h"
#include "tests/vehicles/vehicles_fixture.h"

namespace vehicles::test {
namespace {

class CarCameraTest : public VehiclesTest {
 protected:
  CarCamera* Rig() {
    iron::GameObject* o = world.CreateObject("rig");
    o->AddComponent<iron::Camera>();
    return o->AddComponent<CarCamera>();
  }
};

TEST_F(CarCameraTest, SitsBehindAndAboveTheCarLookingAheadOfIt) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, 0}, 90);  // facing +X
  CarCamera* rig = Rig();
  rig->targets = {&car->transform()};
  Seconds(1);
  const glm::vec3 cam = rig->transform().position(), at = car->transform().position();
  EXPECT_NEAR(cam.x, at.x - rig->distance, 0.3f);
  EXPECT_NEAR(cam.z, at.z, 0.3f);
  EXPECT_NEAR(cam.y, at.y + rig->height, 0.3f);
  EXPECT_GT(rig->transform().forward().x, 0.9f);   // looks along the car
  EXPECT_LT(rig->transform().forward().y, 0.0f);   // and down at it
  EXPECT_FALSE(rig->wallBlocked);
}

TEST_F(CarCameraTest, AWallBehindTheCarBringsTheCameraInFrontOfIt) {
  Ground();
  Box("wall", {0, 5, -4}, {20, 10, 0.5f});  // 4 m behind a car facing +Z
  CarDriver* car = Car("car", {0, 0.3f, 0});
  CarCamera* rig = Rig();
  rig->targets = {&car->transform()};
  Seconds(1);
  EXPECT_TRUE(rig->wallBlocked);
  EXPECT_GT(rig->transform().position().z, -4 + 0.25f);  // on the car's side of the wall
  EXPECT_LT(rig->transform().position().z, car->transform().position().z);
}

TEST_F(CarCameraTest, TheViewWidensWithSpeed) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, -200});
  CarCamera* rig = Rig();
  rig->targets = {&car->transform()};
  auto* cam = rig->gameObject().GetComponent<iron::Camera>();
  Seconds(1);
  EXPECT_NEAR(cam->fieldOfView, rig->baseFieldOfView, 0.5f);
  Drive(car, 0, 1, 0, 6);
  EXPECT_GT(rig->followedSpeed, 20.0f);
  EXPECT_GT(cam->fieldOfView, rig->baseFieldOfView + 5);
  EXPECT_LE(cam->fieldOfView, rig->maxFieldOfView + 1e-3f);
}

TEST_F(CarCameraTest, FollowsTheActiveCarOfItsListAndJumpsToANewOne) {
  Ground();
  CarDriver* a = Car("a", {0, 0.3f, 0});
  CarDriver* b = Car("b", {100, 0.3f, 0});
  b->gameObject().SetActive(false);
  CarCamera* rig = Rig();
  rig->targets = {&a->transform(), &b->transform()};
  Seconds(0.5f);
  EXPECT_EQ(rig->Followed(), &a->transform());
  a->gameObject().SetActive(false);
  b->gameObject().SetActive(true);
  Steps(1);
  EXPECT_EQ(rig->Followed(), &b->transform());
  EXPECT_LT(glm::distance(rig->transform().position(), b->transform().position()), rig->distance + rig->height + 0.5f);
  b->gameObject().SetActive(false);
  Steps(1);  // no car out: the rig stays where it is
  EXPECT_EQ(rig->Followed(), nullptr);
}

}  // namespace
}  // namespace vehicles::test

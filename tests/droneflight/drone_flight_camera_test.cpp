// The drone-flight camera: which drone it follows (creation, the pick step), the chase and
// cockpit views, the zoom, and walls behind the drone.
#include "kits/droneflight/drone_flight_camera.h"

#include "tests/droneflight/flight_fixture.h"

namespace droneflight::testing {
namespace {

// Builds cameras over the fixture's drones and checks which drone they follow and where they
// stand. A test makes its drones first, then calls MakeCamera, which keeps the result in cam;
// injected keys or direct calls steer it while Seconds runs the frames.
class CameraTest : public FlightTest {
 protected:
  DroneFlightCamera* MakeCamera(std::vector<Drone*> set, Drone* follow = nullptr) {
    iron::GameObject* o = world.CreateObject("Cam");
    // Inactive while the drone list and the followed drone are filled in, so the camera has both
    // when it is switched on.
    o->SetActive(false);
    cam = o->AddComponent<DroneFlightCamera>();
    for (Drone* d : set) cam->drones.emplace_back(d);
    cam->drone = follow;
    o->SetActive(true);
    return cam;
  }
  DroneFlightCamera* cam = nullptr;
};

TEST_F(CameraTest, CreationFollowsTheFirstActiveDroneWhenNoneIsSet) {
  Drone* a = MakeDrone("A", {0, 30, 0}, 0, false);
  Drone* b = MakeDrone("B", {20, 30, 0});
  MakeCamera({a, b});
  // No frame has run since MakeCamera, so the choice has to be made during activation.
  EXPECT_EQ(cam->drone.get(), b);
}

TEST_F(CameraTest, PickStepLeavesADroneThatWentInactiveAndTabCyclesActiveOnes) {
  Drone* a = MakeDrone("A", {0, 30, 0});
  Drone* b = MakeDrone("B", {20, 30, 0}, 0, false);
  Drone* c = MakeDrone("C", {40, 30, 0});
  MakeCamera({a, b, c}, a);
  // Tab is held for six frames but must count once: a step every frame would alternate between a
  // and c and end back on a.
  iron::Input::InjectKey("Tab", true);
  Seconds(0.1f);
  iron::Input::InjectKey("Tab", false);
  Seconds(0.1f);
  EXPECT_EQ(cam->drone.get(), c);  // b is skipped: it is not flying
  c->gameObject().SetActive(false);
  Seconds(0.1f);
  EXPECT_EQ(cam->drone.get(), a);
}

TEST_F(CameraTest, ChaseViewSitsBehindAndAboveLookingAtTheDrone) {
  Drone* d = MakeDrone("D", {0, 30, 0}, 90);  // heading east
  MakeCamera({d}, d);
  Seconds(0.2f);
  const glm::vec3 p = cam->transform().position();
  // Heading 90 faces +X, so 13 behind is x = -13; the height is 4.5 above the drone's 30.
  EXPECT_NEAR(p.x, -13, 0.05f);
  EXPECT_NEAR(p.y, 34.5f, 0.05f);
  EXPECT_NEAR(p.z, 0, 0.05f);
  const glm::vec3 toAim = glm::normalize(glm::vec3(0, 31, 0) - p);
  EXPECT_GT(glm::dot(cam->transform().forward(), toAim), 0.999f);
}

TEST_F(CameraTest, SwitchViewPutsItInTheCockpitAndBack) {
  Drone* d = MakeDrone("D", {0, 30, 0}, 90);
  MakeCamera({d}, d);
  cam->SwitchView();
  Seconds(0.1f);
  EXPECT_TRUE(cam->firstPerson);
  // The cockpit offset turned by the 90 degree heading: local z lies along world +X, local x along
  // world -Z.
  const glm::vec3 eye = glm::vec3(0, 30, 0) + glm::vec3(cam->cockpit.z, cam->cockpit.y, -cam->cockpit.x);
  EXPECT_LT(glm::distance(cam->transform().position(), eye), 0.05f);
  EXPECT_GT(glm::dot(cam->transform().forward(), glm::vec3(1, 0, 0)), 0.999f);
  iron::Input::InjectKey("V", true);
  Seconds(0.1f);
  iron::Input::InjectKey("V", false);
  Seconds(0.1f);
  EXPECT_FALSE(cam->firstPerson);
}

TEST_F(CameraTest, ZoomMovesTheViewWithinItsLimits) {
  Drone* d = MakeDrone("D", {0, 30, 0});
  MakeCamera({d}, d);
  for (int i = 0; i < 40; ++i) cam->ZoomOut();
  Seconds(2);
  EXPECT_NEAR(cam->distance, cam->maxDistance, 0.1f);
  iron::Input::InjectKey("Z", true);  // held: closer at zoomSpeed
  Seconds(3);
  iron::Input::InjectKey("Z", false);
  Seconds(2);
  EXPECT_NEAR(cam->distance, cam->minDistance, 0.1f);
  // The drone hovers over x = z = 0, so this horizontal length is the camera's distance behind it.
  EXPECT_NEAR(glm::distance(glm::vec2(cam->transform().position().x, cam->transform().position().z),
                            glm::vec2(0, 0)),
              cam->minDistance, 0.1f);
}

TEST_F(CameraTest, AWallBehindTheDronePullsTheCameraIn) {
  MakeWall({0, 30, -8}, {40, 40, 1});  // face at z = -7.5, between the drone and its chase view
  Drone* d = MakeDrone("D", {0, 30, 0});
  MakeCamera({d}, d);
  Seconds(0.2f);
  // With no wall the camera would stand at z = -13, so it has to stop on the drone's side of the
  // face.
  EXPECT_GT(cam->transform().position().z, -7.5f);
  EXPECT_LT(cam->transform().position().z, -5.0f);
}

}  // namespace
}  // namespace droneflight::testing

// The dragon's orbit camera and its input contract: defaults, turn and tilt per frame from the
// held input, the tilt limits, pause, smoothing, following, walls.
#include "kits/creature/orbit_camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/render/camera.h"

namespace creature::testing {
namespace {

// Steps a rig, pivot and camera through frames in a world with physics and checks the angles and
// positions that come out. The fixture leaves the rig inactive, so a test that needs it running
// switches it on once the hierarchy and target are set. From there a test holds an input or moves
// something, runs frames, and reads either the stored angles or the smoothed transforms, which lag
// behind them.
class OrbitTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  OrbitTest() {
    target = world.CreateObject("Dragon");
    target->transform().SetPosition({10, 0, 20});
    rig = world.CreateObject("DragonCam");
    rig->SetActive(false);
    pivot = world.CreateObject("Pivot", &rig->transform());
    pivot->transform().SetLocalPosition({0, 3, 0});
    camera = world.CreateObject("Camera", &pivot->transform());
    camera->transform().SetLocalPosition({0, 1.8f, -13});
    camera->AddComponent<iron::Camera>();
    orbit = rig->AddComponent<OrbitCamera>();
    orbit->m_Target = &target->transform();
  }
  ~OrbitTest() override {
    // The time scale is static state that outlives the world, and one test sets it to 0; left
    // there, later tests would run paused.
    iron::Time::SetTimeScale(1);
    world.Frame(kFrame);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }
  // Measures where the rig really points, not the stored angle: 0 along +z, 90 along +x, and
  // wrapping at 180.
  float RigYaw() const {
    const glm::vec3 f = rig->transform().forward();
    return glm::degrees(std::atan2(f.x, f.z));
  }

  iron::World world;
  iron::PhysicsSystem physics{world};
  iron::GameObject *target, *rig, *pivot, *camera;
  OrbitCamera* orbit;
};

TEST_F(OrbitTest, DefaultsAreThoseOfTheDragonCamera) {
  const OrbitCamera fresh;
  EXPECT_EQ(fresh.m_MoveSpeed, 5);
  EXPECT_EQ(fresh.m_TurnSpeed, 5);
  EXPECT_EQ(fresh.m_TurnSmoothing, 5);
  EXPECT_EQ(fresh.m_TiltMax, 75);
  EXPECT_EQ(fresh.m_TiltMin, 45);
}

TEST_F(OrbitTest, AHeldInputKeepsTurningByTurnSpeedEachFrame) {
  rig->SetActive(true);
  Frames(1);  // takes up the target's heading
  const float start = orbit->m_LookAngle;
  orbit->x = 0.5f;
  Frames(10);
  // Ten frames x 0.5 x turn speed 5 = 25 degrees; the step is per frame, not scaled by frame time.
  EXPECT_NEAR(orbit->m_LookAngle, start + 10 * 0.5f * 5, 1e-3f);
  orbit->x = 0;
  Frames(10);
  EXPECT_NEAR(orbit->m_LookAngle, start + 25, 1e-3f);
}

struct Tilt {
  float y;       // input held for a second
  float tilt;    // [deg] expected
};

class OrbitTilt : public OrbitTest, public ::testing::WithParamInterface<Tilt> {};

TEST_P(OrbitTilt, TiltStaysWithinItsLimits) {
  rig->SetActive(true);
  orbit->y = GetParam().y;
  // At full input the tilt moves 5 degrees a frame, so it meets -45 after 9 frames or 75 after 15.
  // An input of 0.1 gives 60 x 0.5 = 30 degrees and stays inside the limits.
  Frames(60);
  EXPECT_NEAR(orbit->m_TiltAngle, GetParam().tilt, 1e-3f);
}

// Dragging up (y > 0) tilts up to at most 45 degrees; down to at most 75.
INSTANTIATE_TEST_SUITE_P(Limits, OrbitTilt,
                         ::testing::Values(Tilt{1, -45}, Tilt{-1, 75}, Tilt{0.1f, -30}, Tilt{0, 0}));

TEST_F(OrbitTest, PausedItDoesNotTurn) {
  rig->SetActive(true);
  Frames(1);
  const float start = orbit->m_LookAngle;
  iron::Time::SetTimeScale(0);
  orbit->x = 1;
  orbit->y = 1;
  Frames(10);
  EXPECT_EQ(orbit->m_LookAngle, start);
  EXPECT_EQ(orbit->m_TiltAngle, 0);
}

TEST_F(OrbitTest, EasesTowardTheAnglesAtItsSmoothingRate) {
  rig->SetActive(true);
  Frames(1);
  orbit->m_LookAngle = 90;
  Frames(1);
  // One frame closes m_TurnSmoothing x frame time of the way.
  EXPECT_NEAR(RigYaw(), 90 * 5 * kFrame, 0.5f);
  Frames(120);
  EXPECT_NEAR(RigYaw(), 90, 0.5f);
}

TEST_F(OrbitTest, FollowsItsTargetAndStartsOnIt) {
  rig->SetActive(true);
  Frames(1);
  EXPECT_LT(glm::distance(rig->transform().position(), glm::vec3(10, 0, 20)), 1e-3f);
  target->transform().SetPosition({10, 0, 30});
  Frames(1);
  // The rig closes 5/60 of the 10 m gap in one frame, so it stands near z = 20.83.
  EXPECT_NEAR(rig->transform().position().z, 20 + 10 * 5 * kFrame, 1e-3f);
  Frames(120);
  EXPECT_NEAR(rig->transform().position().z, 30, 0.05f);
}

TEST_F(OrbitTest, AWallBetweenPivotAndCameraPullsTheCameraIn) {
  iron::GameObject* wall = world.CreateObject("Wall");
  wall->transform().SetPosition({10, 3, 14});
  wall->AddComponent<iron::BoxCollider>()->SetSize({30, 30, 1});  // face at z = 14.5
  rig->SetActive(true);
  Frames(2);
  // Unobstructed, the camera would sit 13 m behind the pivot, at z = 7, beyond the wall; it must
  // stop on the pivot's side of the face.
  EXPECT_GT(camera->transform().position().z, 14.5f);
  EXPECT_LT(camera->transform().position().z, 16.0f);
}

}  // namespace
}  // namespace creature::testing

// The level's small effects with real physics: pickups taken by the player only, the slow-motion
// shot's clock, and path markers hidden at play.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/ui_system.h"
#include "game/frontend/audio_manager.h"
#include "game/level/level_effects.h"
#include "tests/frontend/frontend_fixture.h"

namespace Robot {
namespace {

// Ends in a comma because it is placed in front of the Pickup object in the list. Its own Pickup
// is a child, at "Audio/Pickup", and does not clash with the one at the root.
constexpr const char* kAudio = R"(
  {"name": "Audio", "components": [{"type": "AudioManager", "collection": "Audio/Pickup"}],
   "children": [{"name": "Pickup", "components": [{"type": "AudioSource", "clip": "pickup", "playOnAwake": false}]}]},)";

// A pickup at the origin; bodies wait at x = 10 until a test moves one into it.
std::string PickupScene(bool audio) {
  // Without gravity the bodies stay where a test puts them. The trigger has radius 1 and the
  // bodies 0.5, so they touch within 1.5 of the origin. At x = 10 both are well clear of it, and 5
  // apart from each other.
  return std::string(R"({"objects": [)") + (audio ? kAudio : "") + R"(
    {"name": "Pickup", "components": [{"type": "SphereCollider", "radius": 1, "isTrigger": true}, {"type": "Collection"}],
     "children": [{"name": "Gem", "components": [{"type": "MeshRenderer"}]}]},
    {"name": "Robot", "tag": "Player", "position": [10, 0, 0],
     "components": [{"type": "SphereCollider", "radius": 0.5}, {"type": "Rigidbody", "useGravity": false}]},
    {"name": "Soldier", "tag": "Enemy", "position": [10, 0, 5],
     "components": [{"type": "SphereCollider", "radius": 0.5}, {"type": "Rigidbody", "useGravity": false}]}]})";
}

// Adds real physics to the frontend fixture. The physics system is built on the fixture's world,
// so it is created after the base SetUp and destroyed before the base TearDown.
struct LevelEffectsTest : test::FrontendTest {
  std::unique_ptr<iron::PhysicsSystem> physics;
  void SetUp() override {
    test::FrontendTest::SetUp();
    physics = std::make_unique<iron::PhysicsSystem>(*world);
  }
  void TearDown() override {
    physics.reset();
    test::FrontendTest::TearDown();
  }
  // Places the object directly instead of pushing it there, then runs a few frames so that physics
  // can notice the overlap and the pickup can react.
  void MoveTo(const std::string& path, glm::vec3 p) {
    At(path)->transform().SetPosition(p);
    Frames(5);
  }
};

TEST_F(LevelEffectsTest, OnlyThePlayerTakesAPickup) {
  Load("level", PickupScene(true));
  MoveTo("Soldier", {0, 0, 0});
  EXPECT_TRUE(Active("Pickup")) << "an enemy passes through and leaves it in place";
  EXPECT_FALSE(AudioManager::instance->collection->isPlaying());
  // The soldier leaves before the robot comes, so only the robot can be the one that takes the
  // pickup.
  MoveTo("Soldier", {10, 0, 5});
  MoveTo("Robot", {0.2f, 0, 0});
  EXPECT_FALSE(Active("Pickup"));
  EXPECT_FALSE(Active("Pickup/Gem")) << "its visuals go with it";
  EXPECT_TRUE(AudioManager::instance->collection->isPlaying());
}

TEST_F(LevelEffectsTest, WithoutAnAudioManagerAPickupStillVanishes) {
  Load("level", PickupScene(false));
  // Confirms that no manager from an earlier test is still registered, as the pickup would
  // otherwise have a sound to play.
  ASSERT_EQ(AudioManager::instance, nullptr);
  MoveTo("Robot", {0, 0, 0});
  EXPECT_FALSE(Active("Pickup"));
}

// The shot is turned 90 degrees about Y on purpose: a launch along its own forward axis would not
// go along world +Z, so the velocity check can tell the two apart.
constexpr const char* kShot = R"({"objects": [
  {"name": "Camera", "tag": "MainCamera", "position": [0, 2, -5], "components": [{"type": "Camera"}]},
  {"name": "View", "position": [4, 1, 20], "rotation": [0, -90, 0]},
  {"name": "Shot", "rotation": [0, 90, 0], "components": [{"type": "Rigidbody", "useGravity": false},
     {"type": "SlowMotionEffect", "slowValue": 0.1, "slowMotionlength": 2, "campos": "View"}]}]})";

TEST_F(LevelEffectsTest, TheSlowMotionShotSlowsTimeThenClimbsBackOnRealTime) {
  iron::ui::UiRuntime input(*world);  // reads the injected key
  Load("shot", kShot);
  EXPECT_EQ(Get<iron::Rigidbody>("Shot")->velocity(), glm::vec3(0, 0, 20)) << "world +Z, whatever it faces";
  iron::Input::InjectKey("Space", true);
  Frame();
  // The release is only queued here and is read by the next frame, which comes after the checks on
  // the slowed clock.
  iron::Input::InjectKey("Space", false);
  EXPECT_TRUE(Get<SlowMotionEffect>("Shot")->isslow);
  EXPECT_NEAR(iron::Time::timeScale(), 0.1f, 1e-5);
  EXPECT_NEAR(iron::Time::fixedDeltaTime(), 0.02f, 1e-6);
  EXPECT_NEAR(glm::distance(At("Camera")->transform().position(), glm::vec3(4, 1, 20)), 0, 0.3)
      << "the camera is on the viewpoint (the shot moved on a little since)";
  // [real seconds since the press, time scale]
  const std::pair<int, float> timeline[] = {{60, 0.6f}, {48, 1.0f}, {60, 1.0f}};
  // The counts are frames added per entry, at 60 a second. The scale climbs by 1 /
  // slowMotionlength = 0.5 per real second: 0.1 + 0.5 = 0.6 after 60 frames, 0.1 + 0.9 = 1.0 after
  // 108, and it stays at 1 from there. Measured in slowed time, the climb would take far longer.
  for (auto [frames, scale] : timeline) {
    Frames(frames);
    EXPECT_NEAR(iron::Time::timeScale(), scale, 1e-4);
    EXPECT_NEAR(iron::Time::fixedDeltaTime(), 0.02f, 1e-6) << "the step is never restored, nor changed again";
  }
}

TEST_F(LevelEffectsTest, DegenerateSlowMotionValuesNeitherDivideByZeroNorStopPhysics) {
  // There is also no camera and no campos here, so the effect has to work without a viewpoint to
  // move to.
  Load("shot", R"({"objects": [{"name": "Shot", "components": [{"type": "Rigidbody", "useGravity": false},
     {"type": "SlowMotionEffect", "slowValue": 0, "slowMotionlength": 0}]}]})");
  // Kept for comparison: a step scaled along with the clock would become 0 here, and physics
  // cannot advance by steps of no length.
  const float step = iron::Time::fixedDeltaTime();
  Get<SlowMotionEffect>("Shot")->DoSlowMotion();
  EXPECT_FLOAT_EQ(iron::Time::timeScale(), 0);
  EXPECT_FLOAT_EQ(iron::Time::fixedDeltaTime(), step) << "a stopped clock keeps the step it had";
  // The clock stands at 0 during this frame, so the climb can get away from 0 only because it
  // counts real time.
  Frame();
  EXPECT_FLOAT_EQ(iron::Time::timeScale(), 1) << "a climb of no length is back at once";
}

TEST_F(LevelEffectsTest, PathMarkersHideTheirMeshAtPlay) {
  // Bare has a Waypoint but no mesh, so the marker must also cope with having nothing to hide.
  Load("route", R"({"objects": [
    {"name": "Marked", "components": [{"type": "MeshRenderer"}, {"type": "Waypoint"}]},
    {"name": "Bare", "components": [{"type": "Waypoint"}]}]})");
  EXPECT_FALSE(Get<iron::MeshRenderer>("Marked")->enabled());
  EXPECT_TRUE(Active("Marked")) << "only the mesh goes: the point stays for the route";
  EXPECT_TRUE(Active("Bare"));
}

}  // namespace
}  // namespace Robot

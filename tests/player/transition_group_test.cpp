// The transition groups built at load from the forms they sit beside: one row per robot, one
// object per vehicle, each a dressed copy of the transition template (scene built from JSON by
// the real loader, template from content/templates/transition.json).
#include <string>

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/data/scene_loader.h"
#include "engine/render/model.h"
#include "game/player/controller_switch_manager.h"
#include "game/player/transition_group.h"

namespace {

using namespace iron;

// Two robots, two painted cars (one with its model on a child), a dragon; two groups over them
// and one missing its vehicles. The manager stays inactive: only its identity matters here.
constexpr const char* kScene = R"({"objects": [
  {"name": "PlayerManager", "active": false, "components": [{"type": "ControllerSwitchManager",
    "RobotContainer": "Player/RobotContainer", "Cars": "Player/Cars", "FlyingCarsContainer": "Player/Cars",
    "Dragon": "Player/Dragon", "RC": "Player/Transitions/RC", "DR": "Player/Transitions/DR", "CR": "Rig/CR",
    "RF": "Rig/RF", "FR": "Rig/FR", "RD": "Rig/RD", "RobotCam": "Rig/Cam", "CarCam": "Rig/Cam",
    "FlyingCam": "Rig/Cam", "DragonCam": "Rig/Cam", "RobotControls": "Rig/Controls", "CarControls": "Rig/Controls",
    "FlyingControls": "Rig/Controls", "DragonControls": "Rig/Controls", "healthBar": "Rig/Bar",
    "hurtAnimation": "Rig/Hurt", "popup": "Rig/Popup", "popuptext": "Rig/Popup"}]},
  {"name": "Rig", "children": [{"name": "CR"}, {"name": "RF"}, {"name": "FR"}, {"name": "RD"}, {"name": "Cam"},
    {"name": "Controls"}, {"name": "Bar", "components": [{"type": "Image"}]}, {"name": "Hurt"},
    {"name": "Popup", "components": [{"type": "Text"}]}]},
  {"name": "Player", "children": [
    {"name": "RobotContainer", "children": [
      {"name": "Robot 0", "active": false, "components": [{"type": "Model", "model": "robot"}]},
      {"name": "Robot 1", "active": false, "components": [{"type": "Model", "model": "robot_nypd"}]}]},
    {"name": "Cars", "children": [
      {"name": "Car 0", "active": false, "components": [{"type": "Model", "model": "car", "paint": "#ff0000"}]},
      {"name": "Car 1", "active": false, "children": [
        {"name": "Body", "components": [{"type": "Model", "model": "car", "paint": "#0000ff"}]}]}]},
    {"name": "Dragon", "active": false, "components": [{"type": "Model", "model": "dragon"}]},
    {"name": "Transitions", "children": [
      {"name": "RC", "components": [{"type": "TransitionGroup", "transition": "transition", "code": "RC",
        "animation": "transform_fold", "robots": "Player/RobotContainer", "vehicles": "Player/Cars"}]},
      {"name": "DR", "components": [{"type": "TransitionGroup", "transition": "transition", "code": "DR",
        "animation": "transform_unfold", "robots": "Player/RobotContainer", "vehicles": "Player/Dragon"}]},
      {"name": "XX", "components": [{"type": "TransitionGroup", "transition": "transition", "code": "XX",
        "animation": "transform_fold", "robots": "Player/RobotContainer"}]}]}]}
]})";

// Each test gets its own world, filled from kScene in SetUp. The groups have already made their
// rows and copies by the time BuildScene returns, so the tests run no frames and only inspect the
// resulting tree and the captured log.
class TransitionGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadError error;
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can look up paths
    // without checking the load again. The load must succeed even though group XX lacks a required
    // field: that mistake is only logged.
    ASSERT_TRUE(BuildScene(world, "groups.json", kScene, &error)) << error.message;
  }
  GameObject* At(const std::string& path) { return world.FindByPath(path); }

  // Members are destroyed in reverse order, so the capture also outlives the world.
  LogCapture log;  // before the world: the load's lines land here
  World world;
};

// The path carries the pairing: the row number is the robot's index, and the copy's last number is
// the vehicle's index. "RC 1 0" is therefore Robot 1 (robot_nypd) with Car 0 (red). Two robots and
// two cars give four RC copies; two robots and one dragon give two DR copies.
TEST_F(TransitionGroupTest, EveryRobotAndVehicleGetsADressedInactiveCopy) {
  struct Case {
    const char* path;
    const char* robotModel;
    const char* shellModel;
    // Taken from the vehicle's Model: "#ff0000" becomes {1, 0, 0, 1}. Car 1's blue comes from its
    // Body child, so the lookup has to go below the vehicle's root. The dragon declares no paint
    // and yields all zeros.
    Color paint;
    const char* controller;
    // Built from the group's "code" field, while the controller above it comes from "animation".
    const char* eventArg;
  } cases[] = {
      {"Player/Transitions/RC/Row 0/RC 0 0", "robot", "car", {1, 0, 0, 1}, "transform_fold", "code=RC"},
      {"Player/Transitions/RC/Row 0/RC 0 1", "robot", "car", {0, 0, 1, 1}, "transform_fold", "code=RC"},
      {"Player/Transitions/RC/Row 1/RC 1 0", "robot_nypd", "car", {1, 0, 0, 1}, "transform_fold", "code=RC"},
      {"Player/Transitions/RC/Row 1/RC 1 1", "robot_nypd", "car", {0, 0, 1, 1}, "transform_fold", "code=RC"},
      {"Player/Transitions/DR/Row 0/DR 0 0", "robot", "dragon", {0, 0, 0, 0}, "transform_unfold", "code=DR"},
      {"Player/Transitions/DR/Row 1/DR 1 0", "robot_nypd", "dragon", {0, 0, 0, 0}, "transform_unfold", "code=DR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GameObject* t = At(c.path);
    // ASSERT leaves the whole test, not just this case, because the lines below dereference the
    // pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->activeSelf());
    EXPECT_EQ(t->GetComponent<Model>()->model, c.robotModel);
    // A copy holds two models: the robot's on its root and the vehicle's on its Shell child.
    GameObject* shell = At(std::string(c.path) + "/Shell");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->GetComponent<Model>()->model, c.shellModel);
    EXPECT_EQ(shell->GetComponent<Model>()->paint, c.paint);
    auto* animator = t->GetComponent<Animator>();
    EXPECT_EQ(animator->controller, c.controller);
    // The size is asserted first so that indexing element 0 is valid; it also rules out a second
    // argument left beside the group's own.
    ASSERT_EQ(animator->eventArgs.size(), 1u);
    EXPECT_EQ(animator->eventArgs[0], c.eventArg);
    ASSERT_NE(t->GetComponent<Robot::TransformationHandler>(), nullptr);
  }
  // No more than the forms ask for.
  EXPECT_EQ(At("Player/Transitions/RC")->transform().childCount(), 2);
  EXPECT_EQ(At("Player/Transitions/RC/Row 0")->transform().childCount(), 2);
  // The "vehicles" path may name a container, whose children are the vehicles, or a single vehicle
  // as here: the Dragon has its own Model and no children, so each row gets one copy.
  EXPECT_EQ(At("Player/Transitions/DR/Row 0")->transform().childCount(), 1);
}

// The template names the manager by a scene path; every copy must reach the scene's manager.
TEST_F(TransitionGroupTest, CopiesReachTheManagerTheTemplateNames) {
  auto* manager = At("PlayerManager")->GetComponent<Robot::ControllerSwitchManager>();
  // One copy from each group, taken from different rows, so the reference is checked beyond the
  // first copy made.
  for (const char* path : {"Player/Transitions/RC/Row 1/RC 1 1", "Player/Transitions/DR/Row 0/DR 0 0"}) {
    SCOPED_TRACE(path);
    // Compares pointers, so an equal but separate manager would not pass.
    EXPECT_EQ(At(path)->GetComponent<Robot::TransformationHandler>()->transformationHandler.get(), manager);
  }
}

TEST_F(TransitionGroupTest, AGroupMissingAFieldBuildsNothingAndSaysWhich) {
  EXPECT_EQ(At("Player/Transitions/XX")->transform().childCount(), 0);
  // The line was logged during SetUp. It gives the group's full scene path as well as the field,
  // which tells the faulty group apart from RC and DR.
  EXPECT_TRUE(log.Contains("'Player/Transitions/XX': field 'vehicles' is required"));
}

}  // namespace

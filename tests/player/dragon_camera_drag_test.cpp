// DragonCameraDrag on a real drag panel: a drag sets the dragon camera's turn rate from the
// movement, a finger held still keeps it turning, lifting the finger stops it; a zero Speed is
// refused rather than turning the view by infinity.
#include "game/player/dragon_camera_drag.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/controls.h"
#include "engine/ui/element.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"
#include "kits/creature/orbit_camera.h"

namespace player_testing {
namespace {

using namespace iron;

// Injected pointer events travel the whole path: the input system feeds the UI system, the drag
// area calls the handlers named in its onDrag and onEndDrag, and these set the orbit camera's x
// and y, which the tests read after stepping frames. Input is static state shared between tests,
// so it is reset both before and after each one.
class DragonDragTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  DragonDragTest() {
    Input::Reset();
    Input::SetScreenSize({1280, 720});
    world.AddSystem(&input, InputSystem::kOrder);
    world.AddSystem(&ui, ui::UiSystem::kOrder);
    GameObject* rig = world.CreateObject("DragonCam");
    orbit = rig->AddComponent<creature::OrbitCamera>();
    GameObject* canvas = world.CreateObject("Canvas");
    canvas->AddComponent<ui::Canvas>();
    GameObject* panel = world.CreateObject("CameraPanel", &canvas->transform());
    // The panel stays inactive until the handler names, camera and Speed are set, so nothing on it
    // becomes active half configured.
    panel->SetActive(false);
    panel->AddComponent<ui::RectTransform>()->SetStretched();
    auto* area = panel->AddComponent<ui::DragArea>();
    area->onDrag = {"DragonCameraDrag.OnDrag"};
    area->onEndDrag = {"DragonCameraDrag.OnEndDrag"};
    drag = panel->AddComponent<Robot::DragonCameraDrag>();
    drag->mFreeLookCamera = orbit;
    drag->Speed = 20;
    panel->SetActive(true);
    Frames(1);
  }
  ~DragonDragTest() override {
    // The world holds pointers to both systems and, being declared first, is destroyed after them,
    // so they are taken out while still alive.
    world.RemoveSystem(&ui);
    world.RemoveSystem(&input);
    Input::Reset();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }

  World world;
  InputSystem input;
  ui::UiSystem ui;
  creature::OrbitCamera* orbit = nullptr;
  Robot::DragonCameraDrag* drag = nullptr;
};

TEST_F(DragonDragTest, AHeldFingerKeepsTheLastRateUntilItLifts) {
  Input::InjectPointerDown(1, {600, 400});
  Frames(1);
  Input::InjectPointerMove(1, {640, 380});  // 40 px right, 20 px up
  Frames(1);
  // The rate is the movement divided by Speed: 40 / 20 = 2 and 20 / 20 = 1. Screen y grows
  // downward, so going from 400 to 380 counts as positive.
  EXPECT_FLOAT_EQ(orbit->x, 2);
  EXPECT_FLOAT_EQ(orbit->y, 1);
  const float look = orbit->m_LookAngle;
  Frames(10);  // the finger rests
  EXPECT_FLOAT_EQ(orbit->x, 2);
  // Every frame adds x times m_TurnSpeed, with no frame time in it, so ten frames at rate 2 add 20
  // turn speeds.
  EXPECT_NEAR(orbit->m_LookAngle, look + 10 * 2 * orbit->m_TurnSpeed, 1e-3f);
  Input::InjectPointerUp(1, {640, 380});
  Frames(1);
  EXPECT_EQ(orbit->x, 0);
  EXPECT_EQ(orbit->y, 0);
  const float stopped = orbit->m_LookAngle;
  Frames(5);
  EXPECT_EQ(orbit->m_LookAngle, stopped);
}

TEST_F(DragonDragTest, AZeroSpeedIgnoresTheDragAndSaysSo) {
  drag->Speed = 0;
  LogCapture log;
  Input::InjectPointerDown(1, {600, 400});
  Frames(1);
  Input::InjectPointerMove(1, {640, 380});
  Frames(1);
  Input::InjectPointerMove(1, {700, 380});
  Frames(1);
  EXPECT_EQ(orbit->x, 0);
  // A float division 40 / 0 gives infinity, and once added to the look angle it would never leave
  // it.
  EXPECT_TRUE(std::isfinite(orbit->m_LookAngle));
  EXPECT_TRUE(log.Contains("Speed must be non-zero"));
}

}  // namespace
}  // namespace player_testing

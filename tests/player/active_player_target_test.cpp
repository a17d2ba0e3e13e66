// ActivePlayerTarget: the win view circles the form the player has when it is shown.
#include "game/player/active_player_target.h"

#include "kits/creature/orbit_camera.h"
#include "tests/player/player_fixture.h"

namespace player_testing {
namespace {

// Each time the view is shown, its orbit camera must target the form that is active then, so one
// view object is shown twice with a transformation in between.
class ActivePlayerTargetTest : public PlayerTest {};

TEST_F(ActivePlayerTargetTest, ShownItCirclesTheFormThePlayerHasNow) {
  Build(1, 1);
  GameObject* view = world.CreateObject("LevelCompletionEffect");
  // Kept inactive until the manager is set, so the first activation already has it.
  view->SetActive(false);
  auto* orbit = view->AddComponent<creature::OrbitCamera>();
  view->AddComponent<Robot::ActivePlayerTarget>()->manager = manager;
  view->SetActive(true);
  Frames();
  EXPECT_EQ(orbit->m_Target.get(), &robot[1]->transform());
  // The change to car 1 happens while the view is hidden, so only showing it again can replace
  // robot 1 as the target.
  view->SetActive(false);
  Play("RobotToCar");
  view->SetActive(true);
  Frames();
  EXPECT_EQ(orbit->m_Target.get(), &car[1]->transform());
  EXPECT_LT(glm::distance(view->transform().position(), car[1]->transform().position()), 1e-3f);
}

}  // namespace
}  // namespace player_testing

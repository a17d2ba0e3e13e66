// MinimapHook on the form manager of a built game scene: the map starts on the chosen robot,
// follows every switch, hears each switch once however often it was shown, and a map destroyed
// before the manager leaves nothing behind that a later switch would reach.
#include "game/player/minimap_hook.h"

#include "game/city/city_layout.h"
#include "kits/minimap/minimap.h"
#include "tests/player/player_fixture.h"

namespace player_testing {
namespace {

class MinimapHookTest : public PlayerTest {
 protected:
  // The HUD's map, made after the scene as a HUD shown later would be.
  GameObject* MakeMap() {
    GameObject* o = world.CreateObject("Minimap");
    o->SetActive(false);
    map = o->AddComponent<minimap::Minimap>();
    hook = o->AddComponent<Robot::MinimapHook>();
    hook->Robots = {robot[0], robot[1]};
    o->SetActive(true);
    return o;
  }
  minimap::Minimap* map = nullptr;
  Robot::MinimapHook* hook = nullptr;
};

TEST_F(MinimapHookTest, StartsOnTheRobotOfTheSelectedParity) {
  for (int selected : {0, 1, 2, 3}) {
    SCOPED_TRACE(selected);
    Build(selected);
    GameObject* o = MakeMap();
    EXPECT_EQ(map->player.get(), &robot[selected % 2]->transform());
    o->SetActive(false);
  }
}

TEST_F(MinimapHookTest, FollowsTheCarWhileDrivingAndTheRobotAfterwards) {
  Build(0, 2);
  MakeMap();
  Play("RobotToCar");
  EXPECT_EQ(map->player.get(), &car[2]->transform());
  Play("CarToRobot");
  EXPECT_EQ(map->player.get(), &robot[0]->transform());
  Play("RobotToDragon");
  EXPECT_EQ(map->player.get(), &dragon->transform());
  EXPECT_EQ(hook->playerChanges, 3);
}

TEST_F(MinimapHookTest, ShownAgainItStillHearsEachSwitchOnce) {
  Build();
  GameObject* o = MakeMap();
  for (int i = 0; i < 3; ++i) {
    o->SetActive(false);
    o->SetActive(true);
  }
  Play("RobotToCar");
  EXPECT_EQ(hook->playerChanges, 1);
  o->SetActive(false);
  Play("CarToRobot");  // hidden: it does not follow
  EXPECT_EQ(hook->playerChanges, 1);
}

TEST_F(MinimapHookTest, AMapDestroyedBeforeTheManagerIsNotReachedByLaterSwitches) {
  Build();
  GameObject* o = MakeMap();
  world.Destroy(o);
  Frames();
  Play("RobotToCar");  // would call into the destroyed hook if it had stayed subscribed
  EXPECT_TRUE(car[0]->activeInHierarchy());
}

TEST(MinimapPlan, TheCityBecomesRoadsBlocksBuildingsAndParks) {
  Robot::CityParams p;
  const Robot::CityLayout city = Robot::MakeCityLayout(p);
  const minimap::MapLayout plan = Robot::MinimapPlanOf(city);
  EXPECT_EQ(plan.extentMin, city.extentMin);
  EXPECT_EQ(plan.extentMax, city.extentMax);
  ASSERT_EQ(plan.rects.size(), city.blocks.size() + city.buildings.size());
  int parks = 0;
  for (size_t i = 0; i < city.blocks.size(); ++i) parks += plan.rects[i].area == minimap::MapLayout::Area::Park;
  EXPECT_EQ(parks, p.squares);
  const Robot::Building& b = city.buildings.front();
  const minimap::MapLayout::Rect& r = plan.rects[city.blocks.size()];
  EXPECT_EQ(r.area, minimap::MapLayout::Area::Building);
  EXPECT_NEAR(r.max.x - r.min.x, b.size.x, 1e-4f);
  EXPECT_NEAR((r.min.y + r.max.y) * 0.5f, b.center.z, 1e-4f);
}

}  // namespace
}  // namespace player_testing

// The level controller, the soldier stand-in and the kits' components as a scene file names them:
// every field loads by its scene-file name, and a level plays from data alone.
#include "tests/level/level_scene.h"

namespace Robot::testing {
namespace {

// Reuses the temp save and content folder of LevelTest, and adds a way to put further scene files
// next to the two already there.
class SceneFileTest : public LevelTest {
 protected:
  // The scene name goes in without ".json". The folder exists only once SetUp has run, so call
  // this from a test body. The temporary stream closes at the end of the statement, so the file is
  // complete before a load reads it.
  void Write(const std::string& scene, const std::string& text) {
    std::ofstream(fs::path(iron::ContentDir()) / "scenes" / (scene + ".json")) << text;
  }
};

// Object fields are given as paths from the scene root, and enemy_1 as a key under "templates".
// Only two levels are described, so selectedlevel must be 1 or 2. Player, the sounds, the camera
// container and the completion effect are left out on purpose of none of the checks: the win still
// has to reach its panel without them. The manager is listed before the level object, the order
// LevelScene builds them in.
constexpr const char* kLevelScene = R"({
  "objects": [
    {"name": "Forms", "children": [
      {"name": "RobotContainer", "children": [{"name": "Robot0", "active": false}, {"name": "Robot1", "active": false}]},
      {"name": "Cars", "children": [{"name": "Car0", "active": false}]},
      {"name": "FlyingCars", "children": [{"name": "FlyingCar0", "active": false}]},
      {"name": "Dragon", "active": false},
      {"name": "Hurt", "active": false},
      {"name": "Bar", "components": [{"type": "Image"}]},
      {"name": "Popup", "active": false, "children": [{"name": "Text", "components": [{"type": "Text"}]}]},
      {"name": "Rig", "children": [{"name": "RobotCam"}, {"name": "CarCam"}, {"name": "FlyingCam"},
                                   {"name": "DragonCam"}]},
      {"name": "Controls", "children": [{"name": "Robot"}, {"name": "Car"}, {"name": "Flying"}, {"name": "Dragon"}]},
      {"name": "Groups", "children": [{"name": "RC"}, {"name": "CR"}, {"name": "RF"}, {"name": "FR"}, {"name": "RD"},
                                      {"name": "DR"}]}]},
    {"name": "Manager", "components": [{"type": "ControllerSwitchManager",
      "RobotContainer": "Forms/RobotContainer", "Cars": "Forms/Cars",
      "FlyingCarsContainer": "Forms/FlyingCars", "hurtAnimation": "Forms/Hurt",
      "healthBar": "Forms/Bar", "Dragon": "Forms/Dragon", "popup": "Forms/Popup", "popuptext": "Forms/Popup/Text",
      "RobotCam": "Forms/Rig/RobotCam", "CarCam": "Forms/Rig/CarCam", "FlyingCam": "Forms/Rig/FlyingCam",
      "DragonCam": "Forms/Rig/DragonCam", "RobotControls": "Forms/Controls/Robot",
      "CarControls": "Forms/Controls/Car", "FlyingControls": "Forms/Controls/Flying",
      "DragonControls": "Forms/Controls/Dragon", "RC": "Forms/Groups/RC", "CR": "Forms/Groups/CR",
      "RF": "Forms/Groups/RF", "FR": "Forms/Groups/FR", "RD": "Forms/Groups/RD", "DR": "Forms/Groups/DR"}]},
    {"name": "Starts", "children": [{"name": "S1", "active": false, "position": [4, 0, 8]},
                                    {"name": "S2", "active": false}]},
    {"name": "Spawns", "children": [
      {"name": "L1", "active": false, "children": [
        {"name": "A", "position": [1, 0, 1]},
        {"name": "B", "position": [2, 0, 2], "children": [
          {"name": "Route", "components": [{"type": "WaypointGroup"}],
           "children": [{"name": "P0"}, {"name": "P1"}]}]}]},
      {"name": "L2", "active": false}]},
    {"name": "Canvas", "children": [
      {"name": "Soldiers", "components": [{"type": "Text"}]},
      {"name": "Cars", "components": [{"type": "Text"}]},
      {"name": "Drones", "components": [{"type": "Text"}]},
      {"name": "Win", "active": false, "children": [
        {"name": "Coins", "components": [{"type": "Text"}]},
        {"name": "Next"},
        {"name": "Stars", "components": [{"type": "StarReveal", "interval": 0.2}],
         "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]}]},
      {"name": "Lose", "active": false},
      {"name": "Pause", "active": false},
      {"name": "Loading", "active": false},
      {"name": "Loading1", "active": false, "children": [{"name": "Fill", "components": [{"type": "Image"}]}]}]},
    {"name": "Level", "components": [{"type": "GamHudController",
      "pausePanel": "Canvas/Pause", "gameWinPanel": "Canvas/Win", "gameLosePanel": "Canvas/Lose",
      "loadingPanel": "Canvas/Loading", "loadingPanel_1": "Canvas/Loading1",
      "PlayerPos": ["Starts/S1", "Starts/S2"], "enemiesPos": ["Spawns/L1", "Spawns/L2"],
      "enemy_1": "soldier", "playerHealth": 0.3,
      "totalEnemyKills_text": "Canvas/Soldiers", "totalCarKills_text": "Canvas/Cars",
      "totalDroneKills_text": "Canvas/Drones", "coins": ["Canvas/Win/Coins"],
      "levelFiller": "Canvas/Loading1/Fill", "ControllerSwitchManager": "Manager",
      "fxController": "Canvas/Win/Stars", "nextButton": "Canvas/Win/Next"}]}
  ],
  "templates": {
    "soldier": {"name": "Soldier", "components": [
      {"type": "Damage", "enemyType": "robot", "hitPoints": 30},
      {"type": "AI", "huntPlayer": true}]}
  }
})";

TEST_F(SceneFileTest, ALevelPlaysFromItsSceneFile) {
  Write("level", kLevelScene);
  // Set before the load because the controller reads it when it starts. Level 1 picks the first
  // entry of PlayerPos and enemiesPos.
  Utils::selectedlevel = 1;
  iron::World world;
  iron::SceneManager scenes(world);
  std::string error;
  ASSERT_TRUE(scenes.LoadNow("level", &error)) << error;
  // One frame lets the start steps run, in which the waypoint groups collect their points.
  world.Frame(kFrame);
  auto* hud = world.FindObjectOfType<GamHudController>();
  ASSERT_NE(hud, nullptr);
  // The path must lead to an object with a Text, since the result is used directly. Objects under
  // an inactive parent are found too, which the coins label in the closed win panel depends on.
  auto label = [&](const char* path) {
    return world.FindByPath(path)->GetComponent<iron::ui::Text>()->text;
  };
  // The total is the two spawn points A and B under L1.
  EXPECT_EQ(label("Canvas/Soldiers"), "0 / 2");
  EXPECT_EQ(label("Canvas/Cars"), "0 / 0");
  EXPECT_EQ(label("Canvas/Drones"), "0 / 0");
  EXPECT_EQ(world.FindByPath("Forms/RobotContainer/Robot0")->transform().position(),
            glm::vec3(4, 0, 8));

  std::vector<AI*> soldiers;
  world.FindObjectsOfType(soldiers);
  ASSERT_EQ(soldiers.size(), 2u);
  // A has no child, so its soldier keeps the template's huntPlayer. B has a Route child, so its
  // soldier patrols the points P0 and P1 instead.
  EXPECT_TRUE(soldiers[0]->huntPlayer);
  EXPECT_FALSE(soldiers[1]->huntPlayer);
  ASSERT_NE(soldiers[1]->waypointGroup, nullptr);
  EXPECT_EQ(soldiers[1]->waypointGroup->wayPoints.size(), 2u);

  // The damage equals the template's hitPoints of 30, so one message kills each soldier, and the
  // second kill starts the win at once.
  for (AI* s : soldiers) s->gameObject().SendMessage("ApplyDamage", 30);
  EXPECT_EQ(label("Canvas/Soldiers"), "2 / 2");
  EXPECT_EQ(label("Canvas/Win/Coins"), "400");
  // 280 frames at 1/60 s are about 4.67 s, just past the 4.5 s (270 frames) after which the win
  // panel opens.
  for (int i = 0; i < 280; ++i) world.Frame(kFrame);
  EXPECT_TRUE(world.FindByPath("Canvas/Win")->activeSelf());
  // No one was hit, so the rating rests on the loaded playerHealth: 0.3 is above 0 but below 0.35,
  // which gives 1 star. Had the field not loaded, a health of 0 would rate 3.
  EXPECT_EQ(Utils::GetLevelStars(1), 1) << "health 0.3 from the scene";
  // Carries out destructions still pending before the world goes, as LevelScene's destructor does
  // for the other tests.
  world.Frame(kFrame);
}

}  // namespace
}  // namespace Robot::testing

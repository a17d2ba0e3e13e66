// Scene switching by name: background load, progress, surviving objects.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/data/scene_manager.h"
#include "tests/data/fixture.h"

namespace iron::test {
namespace {

// Switches scenes through SceneManager in a real world and checks which objects go, which stay and
// in what order their callbacks run. Tracker components append to one shared call list, which the
// fixture clears before each test. A background load hands back a shared handle, and the tests run
// frames until it is done, then read its result and the world.
std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}

class Tracker : public Component {
  IRON_COMPONENT(Tracker)
 public:
  std::string id;
  void OnCreate() override { Calls().push_back(id + ".Create"); }
  void OnStart() override { Calls().push_back(id + ".Start"); }
  void OnDisable() override { Calls().push_back(id + ".Disable"); }
  void OnDestroy() override { Calls().push_back(id + ".Destroy"); }
};
IRON_REGISTER(Tracker) { t.Field<&Tracker::id>("id"); }

class Poller : public Component {
  IRON_COMPONENT(Poller)
 public:
  std::vector<float> seen;
  std::shared_ptr<const SceneLoad> load;
  // The name is taken by value because the routine outlives the call; a reference could dangle
  // after the first wait. The handle is stored before that wait, so the test can read it right
  // after starting the routine.
  Routine Poll(std::string scene) {
    load = SceneManager::Current().LoadSceneAsync(scene);
    while (!load->isDone) {
      seen.push_back(load->progress);
      co_await NextFrame();
    }
  }
};
IRON_REGISTER(Poller) {}

struct SceneManagerTest : ContentDirFixture {
  void SetUp() override {
    // The base creates the folders that the writes below need, so it must run first.
    ContentDirFixture::SetUp();
    Calls().clear();
    Write("scenes/menu.json", R"({"objects": [
      {"name": "Music", "surviveSceneChange": true, "components": [{"type": "Tracker", "id": "music"}]},
      {"name": "Menu", "components": [{"type": "Tracker", "id": "menu"}, {"type": "Poller"}]}]})");
    Write("scenes/game.json", R"({"objects": [{"name": "Level", "components": [{"type": "Tracker", "id": "level"}]}]})");
  }
};

TEST_F(SceneManagerTest, BackgroundLoadReplacesTheSceneAndKeepsSurvivors) {
  World world;
  SceneManager scenes(world);
  ASSERT_TRUE(scenes.LoadNow("menu"));
  world.Frame(1 / 60.f);
  auto* poller = world.FindByPath("Menu")->GetComponent<Poller>();
  // Drops the calls made while the menu loaded, so the later comparison sees the switch alone.
  Calls().clear();
  poller->StartRoutine(poller->Poll("game"));
  // The poller goes with the menu scene: keep the load and what it saw, not the poller.
  const std::shared_ptr<const SceneLoad> load = poller->load;
  const std::vector<float>* seen = &poller->seen;
  std::vector<float> seenCopy;
  for (int i = 0; i < 100 && !load->isDone; ++i) {
    // Copied before each frame because the frame that completes the load destroys the poller and
    // its list; the loop condition stops any read after that.
    seenCopy = *seen;
    world.Frame(1 / 60.f);
  }
  ASSERT_TRUE(load->isDone);
  EXPECT_FALSE(load->failed) << load->error;
  EXPECT_EQ(load->progress, 1.0f);
  EXPECT_EQ(scenes.activeScene(), "game");
  EXPECT_NE(world.FindByPath("Music"), nullptr) << "marked to survive";
  EXPECT_EQ(world.FindByPath("Menu"), nullptr);
  ASSERT_NE(world.FindByPath("Level"), nullptr);
  // Music has no entries because it is neither disabled nor destroyed. The old scene is torn down
  // before the new one is created, and level.Start waits for the next frame.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"menu.Disable", "menu.Destroy", "level.Create"}));
  world.Frame(1 / 60.f);
  EXPECT_EQ(Calls().back(), "level.Start");
  EXPECT_FALSE(seenCopy.empty());
}

TEST_F(SceneManagerTest, ABackgroundLoadChecksTheNameAsALoadAtOnceDoes) {
  World world;
  SceneManager scenes(world);
  ASSERT_TRUE(scenes.LoadNow("menu"));
  // Files with these names exist; the names are refused all the same.
  Write("scenes/a\\b.json", R"({"objects": []})");
  // The second name would read as "menu" if cut at its null character, and the third leads back to
  // the real game scene, so both could load if unchecked.
  for (const std::string& name : {std::string("a\\b"), std::string("menu\0x", 6), std::string("../scenes/game")}) {
    auto load = scenes.LoadSceneAsync(name);
    // The limit of 100 frames makes a load that never finishes fail the test instead of hanging
    // it.
    for (int i = 0; i < 100 && !load->isDone; ++i) world.Frame(1 / 60.f);
    EXPECT_TRUE(load->failed) << name;
    EXPECT_NE(load->error.find("bad scene name"), std::string::npos) << load->error;
    EXPECT_EQ(scenes.activeScene(), "menu");
  }
}

TEST_F(SceneManagerTest, FailedLoadKeepsTheCurrentScene) {
  World world;
  SceneManager scenes(world);
  ASSERT_TRUE(scenes.LoadNow("menu"));
  // The JSON is well formed but the field name is misspelled, so the load fails while building,
  // after the file has been read.
  Write("scenes/broken.json", R"({"objects": [{"name": "X", "components": [{"type": "Tracker", "idd": 1}]}]})");
  LogCapture log;
  auto load = scenes.LoadSceneAsync("broken");
  for (int i = 0; i < 100 && !load->isDone; ++i) world.Frame(1 / 60.f);
  EXPECT_TRUE(load->failed);
  EXPECT_NE(load->error.find("unknown field 'idd'"), std::string::npos) << load->error;
  EXPECT_TRUE(log.Contains("scene 'broken' not loaded"));
  EXPECT_NE(world.FindByPath("Menu"), nullptr);
  EXPECT_EQ(scenes.activeScene(), "menu");
  auto missing = scenes.LoadSceneAsync("nowhere");
  for (int i = 0; i < 100 && !missing->isDone; ++i) world.Frame(1 / 60.f);
  EXPECT_TRUE(missing->failed);
}

TEST_F(SceneManagerTest, LoadingTheSameSceneAgainMakesFreshObjects) {
  World world;
  SceneManager scenes(world);
  ASSERT_TRUE(scenes.LoadNow("game"));
  Ref<GameObject> first = world.FindByPath("Level");
  auto load = scenes.LoadScene("game");
  for (int i = 0; i < 100 && !load->isDone; ++i) world.Frame(1 / 60.f);
  // The reference turns null once its object is destroyed, which shows that the old Level was
  // replaced, not reused.
  EXPECT_EQ(first, nullptr);
  EXPECT_NE(world.FindByPath("Level"), nullptr);
  EXPECT_EQ(world.roots().size(), 1u);
}

}  // namespace
}  // namespace iron::test

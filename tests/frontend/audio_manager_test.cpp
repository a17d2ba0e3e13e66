// The audio manager across real scene switches, with real sources and the real save store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/audio/audio_system.h"
#include "engine/data/scene_loader.h"
#include "engine/data/scene_manager.h"
#include "engine/store/store.h"
#include "game/frontend/audio_manager.h"
#include "game/progress/utils.h"

namespace Robot {
namespace {

namespace fs = std::filesystem;

// The paths in the AudioManager's fields name the child objects below it. Fire and Missile have no
// clip of their own, and Music starts on "menu_music", so a clip seen there later under another
// name was put there by the manager. The bare "Menu" object marks the scene itself, apart from the
// manager.
constexpr const char* kMenu = R"({"objects": [
  {"name": "Audio", "components": [{"type": "AudioManager", "btnClick": "Audio/Click", "collection": "Audio/Pickup",
     "musicbg": "Audio/Music", "FireingSource": "Audio/Fire", "MissileSource": "Audio/Missile",
     "gamePlay": "gameplay_music", "fireSound": "gunfire", "missileSound": "missile"}],
   "children": [
     {"name": "Click", "components": [{"type": "AudioSource", "clip": "ui_click", "playOnAwake": false}]},
     {"name": "Pickup", "components": [{"type": "AudioSource", "clip": "pickup", "playOnAwake": false}]},
     {"name": "Music", "components": [{"type": "AudioSource", "clip": "menu_music", "loop": true, "playOnAwake": true}]},
     {"name": "Fire", "components": [{"type": "AudioSource", "playOnAwake": false}]},
     {"name": "Missile", "components": [{"type": "AudioSource", "playOnAwake": false}]}]},
  {"name": "Menu"}]})";

// Each test gets its own content folder and save store, so volumes stored by one test can't reach
// the next. The tests keep their World as a local, which is gone before TearDown closes the store
// and deletes the folders.
struct AudioManagerTest : ::testing::Test {
  fs::path content, save;
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X's, so these must be writable arrays, not
    // pointers to literals.
    char a[] = "/tmp/ironshift-am-XXXXXX";
    char b[] = "/tmp/ironshift-save-XXXXXX";
    content = mkdtemp(a);
    save = mkdtemp(b);
    fs::create_directories(content / "scenes");
    fs::create_directories(content / "sounds");
    // This has to come before SetContentDir below: until then ContentDir() still names the folder
    // the sounds are copied from.
    for (auto& e : fs::directory_iterator(fs::path(iron::ContentDir()) / "sounds"))
      fs::copy(e.path(), content / "sounds" / e.path().filename());
    // The unnamed stream closes at the end of the statement, so the scene is fully on disk before
    // a test loads it.
    std::ofstream(content / "scenes" / "menu.json") << kMenu;
    iron::SetContentDir(content.string());
    iron::Store::Default().Open(save);
  }
  void TearDown() override {
    iron::Store::Default().Close();
    iron::SetContentDir("");
    fs::remove_all(content);
    fs::remove_all(save);
  }
};

TEST_F(AudioManagerTest, FirstInstanceSurvivesAndTheSecondRemovesItself) {
  iron::World world;
  iron::SceneManager scenes(world);
  // Stored before the load because the manager picks it up at start. A quarter differs from the
  // full volume of a fresh store, so the check below can't pass by default.
  Utils::SetMusicVolume(0.25f);
  ASSERT_TRUE(scenes.LoadNow("menu"));
  world.Frame(1 / 60.f);
  AudioManager* first = AudioManager::instance;
  ASSERT_NE(first, nullptr);
  iron::AudioSource* music = first->musicbg.get();
  EXPECT_TRUE(music->isPlaying());
  EXPECT_FLOAT_EQ(music->volume, 0.25f) << "the stored music volume is applied at start";

  // This load advances with the frames. The cap of ten keeps one that never finishes from hanging
  // the test.
  auto load = scenes.LoadScene("menu");
  for (int i = 0; i < 10 && !load->isDone; ++i) world.Frame(1 / 60.f);
  ASSERT_FALSE(load->failed) << load->error;
  world.Frame(1 / 60.f);  // the copy starts, sees the instance and goes at the end of the frame
  world.Frame(1 / 60.f);
  EXPECT_EQ(AudioManager::instance, first);
  EXPECT_TRUE(first->musicbg->isPlaying()) << "the music goes on across the scene change";
  std::vector<AudioManager*> all;
  // The instance pointer alone would not reveal a leftover copy, so the managers in the world are
  // counted too.
  world.FindObjectsOfType<AudioManager>(all, true);
  EXPECT_EQ(all.size(), 1u) << "the second audio manager removed itself";
  EXPECT_NE(world.FindByPath("Menu"), nullptr);
  EXPECT_FLOAT_EQ(Utils::GetMusicVolume(), 0.25f) << "the copy wrote the same values back";
}

TEST_F(AudioManagerTest, VolumesAreStoredAndApplied) {
  iron::World world;
  iron::SceneManager scenes(world);
  ASSERT_TRUE(scenes.LoadNow("menu"));
  world.Frame(1 / 60.f);
  AudioManager& am = *AudioManager::instance;
  EXPECT_FLOAT_EQ(am.musicbg->volume, 1.0f) << "a fresh installation plays music at full volume";
  am.OnMusicChange(0);
  EXPECT_FLOAT_EQ(am.musicbg->volume, 0.0f);
  // The fallback of -1 lies outside the volumes used here, so a missing key can't pass for a
  // stored 0.
  EXPECT_FLOAT_EQ(iron::Store::Default().GetFloat("music", -1), 0.0f);
  am.OnSoundChange(0.5f);
  EXPECT_FLOAT_EQ(iron::Store::Default().GetFloat("sound", -1), 0.5f);
  EXPECT_FLOAT_EQ(am.btnClick->volume, 0.5f);
  EXPECT_FLOAT_EQ(am.FireingSource->volume, 0.5f);
  // Music was left at 0 and effects set to 0.5, so a mix-up of the two would show here.
  EXPECT_FLOAT_EQ(am.musicbg->volume, 0.0f) << "the effects slider leaves the music alone";
}

TEST_F(AudioManagerTest, GameplayMusicRestartsAndShotsOverlap) {
  iron::World world;
  iron::SceneManager scenes(world);
  iron::AudioSettings silent;
  silent.output = iron::AudioOutput::None;
  silent.preloadClips = false;  // the music is made when asked for, not later in the background
  iron::AudioSystem audio(world, silent);  // plays with no device: positions still advance
  ASSERT_TRUE(scenes.LoadNow("menu"));
  world.Frame(1 / 60.f);
  AudioManager& am = *AudioManager::instance;
  am.GamplaySound();
  EXPECT_EQ(am.musicbg->clip, "gameplay_music");
  // Thirty frames are half a second of play. Without them the position could still be 0, and a
  // restart could not give a smaller one.
  for (int i = 0; i < 30; ++i) world.Frame(1 / 60.f);
  const float later = am.musicbg->time();
  am.GamplaySound();
  EXPECT_LT(am.musicbg->time(), later) << "asking again starts it from the beginning";
  am.Firing();
  am.Firing();
  // No frame runs between the two calls, so the first shot can't have ended before the second
  // begins.
  EXPECT_EQ(am.FireingSource->oneShotCount(), 2) << "two shots in quick succession overlap";
  // A player's launcher that routes its shot sound is heard through the manager's gunfire.
  weapons::Shot shot;
  // Raising the event directly stands in for a launcher. The count going from 2 to 3 shows that
  // the manager listens to it.
  weapons::Launcher::ShotFired.Raise(shot);
  EXPECT_EQ(am.FireingSource->oneShotCount(), 3);
  am.Missileing();
  EXPECT_EQ(am.MissileSource->clip, "missile");
  // One, not four: the gunfire above went to a separate source.
  EXPECT_EQ(am.MissileSource->oneShotCount(), 1);
}

}  // namespace
}  // namespace Robot

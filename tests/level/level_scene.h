// A level scene of "GamePlay" built in code, with everything GamHudController's fields name: the
// form manager with two robot models, per-level start poses and spawn containers (some spawn
// points carry a waypoint group), the soldier template, the HUD labels, the panels, the star
// display, the sounds; the HUD's three counters sit in a row of boxes as in the game. Plus a temp content folder ("main menu" and "GamePlay" scenes, so that
// Home, Restart and Next really change the scene) and a temp save.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/data/scene_loader.h"
#include "engine/data/scene_manager.h"
#include "engine/store/store.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "game/enemies/soldier/ai.h"
#include "game/level/gam_hud_controller.h"
#include "game/player/controller_switch_manager.h"
#include "game/progress/utils.h"
#include "kits/stars/star_reveal.h"
#include "kits/weapons/damage.h"

namespace Robot::testing {

namespace fs = std::filesystem;

inline fs::path MakeTempDir(const char* what) {
  std::string pattern =
      (fs::temp_directory_path() / (std::string("ironshift-") + what + "-XXXXXX")).native();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kWinClip = "test-win";

// Spawn points of level L in the test scene: L + 1 of them; the odd ones carry a route.
inline int SpawnPointsOf(int level) {
  return level + 1;
}
inline glm::vec3 StartPositionOf(int level) {
  return {10.0f * level, 1.0f, 5.0f};
}
inline float StartYawOf(int level) {
  return 15.0f * level;
}
inline glm::vec3 SpawnPositionOf(int level, int i) {
  return {3.0f * i, 0.0f, 100.0f + level};
}
// The counters' row as the scene lays it out [reference units, x]: soldiers, vehicles, drones.
constexpr float kCounterSlots[] = {-200, 0, 200};

// One play of one level: the world, its scene manager and the objects of the scene.
class LevelScene {
 public:
  // Builds the scene for `level` (selectedlevel is set to it) and starts it, as a load would:
  // the form manager is set up first, then the level controller becomes active.
  // `timeScaleAtLoad`: the game clock's scale when the controller starts (a previous scene's).
  // `randomSpawnChance`: the soldier template's chance that a copy stays.
  explicit LevelScene(int level, float playerHealth = 0, bool withSpawnPoints = true,
                      float timeScaleAtLoad = 1, float randomSpawnChance = 1) {
    Utils::selectedlevel = level;
    world.sceneName = "GamePlay";
    BuildForms();
    BuildLevels(withSpawnPoints);
    soldierTemplate->GetComponent<AI>()->randomSpawnChance = randomSpawnChance;
    BuildUi();
    iron::Time::SetTimeScale(timeScaleAtLoad);
    BuildController(playerHealth);
  }

  // Ends the frame so that destructions requested by the test are carried out before the world
  // goes: World's teardown trips over objects whose destruction is still pending.
  ~LevelScene() { world.Frame(kFrame); }

  // ---- running ----
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }
  // Runs frames until the game clock reaches `t` [s].
  void UntilGameTime(double t) {
    for (int guard = 0; world.clock().time + kFrame / 2 < t && guard < 100000; ++guard)
      world.Frame(kFrame);
  }
  // Runs frames for `seconds` of real time.
  void RealSeconds(float seconds) { Frames(static_cast<int>(seconds / kFrame + 0.5f)); }
  double now() const { return world.clock().time; }

  // ---- the play ----
  std::vector<weapons::Damage*> Soldiers() {
    std::vector<weapons::Damage*> all, soldiers;
    world.FindObjectsOfType(all);
    for (auto* d : all)
      if (d->enemyType == weapons::EnemyType::robot) soldiers.push_back(d);
    return soldiers;
  }
  // Destroys every soldier of the level the way the player would: "ApplyDamage" until dead.
  void KillAllSoldiers() {
    for (weapons::Damage* d : Soldiers()) d->gameObject().SendMessage("ApplyDamage", 1000);
  }
  // A report as an enemy's damage component makes it (vehicles and drones are not in this scene).
  void Report(const std::string& type) { hud->OnEnemyDead(type); }

  iron::World world;
  iron::SceneManager scenes{world};

  ControllerSwitchManager* manager = nullptr;
  iron::GameObject* robot0 = nullptr;
  std::vector<iron::Transform*> starts, containers;
  iron::GameObject* soldierTemplate = nullptr;
  iron::GameObject *player = nullptr, *pausePanel = nullptr, *winPanel = nullptr,
                   *losePanel = nullptr, *loadingPanel = nullptr, *loadingPanel1 = nullptr,
                   *effect = nullptr, *cameras = nullptr, *nextButton = nullptr;
  iron::ui::Text *soldierLabel = nullptr, *carLabel = nullptr, *droneLabel = nullptr;
  iron::ui::RectTransform *soldierBox = nullptr, *carBox = nullptr, *droneBox = nullptr;
  iron::ui::Text *coinsLabel = nullptr, *killsLabel = nullptr, *totalCoinsLabel = nullptr;
  iron::ui::Image* filler = nullptr;
  stars::StarReveal* starDisplay = nullptr;
  iron::AudioSource *gameEndAudio = nullptr, *gameplay = nullptr;
  GamHudController* hud = nullptr;

 private:
  iron::GameObject* Make(const std::string& name, iron::GameObject* parent = nullptr,
                         bool active = true) {
    iron::GameObject* o = world.CreateObject(name, parent ? &parent->transform() : nullptr);
    o->SetActive(active);
    return o;
  }
  template <class T>
  T* Add(const std::string& name, iron::GameObject* parent) {
    return Make(name, parent)->AddComponent<T>();
  }

  void BuildForms() {
    iron::GameObject* forms = Make("Forms");
    iron::GameObject* robots = Make("RobotContainer", forms);
    robot0 = Make("Robot0", robots, false);
    Make("Robot1", robots, false);
    iron::GameObject* cars = Make("Cars", forms);
    Make("Car0", cars, false);
    iron::GameObject* flying = Make("FlyingCars", forms);
    Make("FlyingCar0", flying, false);
    iron::GameObject* m = Make("ControllerSwitchManager", nullptr, false);
    manager = m->AddComponent<ControllerSwitchManager>();
    manager->RobotContainer = &robots->transform();
    manager->Cars = cars;
    manager->FlyingCarsContainer = flying;
    manager->hurtAnimation = Make("Hurt", forms, false);
    manager->healthBar = Make("HealthBar", forms)->AddComponent<iron::ui::Image>();
    // Set up now, before the level controller's start (the game's order).
    m->SetActive(true);
  }

  void BuildLevels(bool withSpawnPoints) {
    iron::GameObject* levels = Make("Levels");
    for (int l = 1; l <= Utils::kLevelCount; ++l) {
      iron::GameObject* start = Make("Start" + std::to_string(l), levels, false);
      start->transform().SetPosition(StartPositionOf(l));
      start->transform().SetEulerAngles({0, StartYawOf(l), 0});
      starts.push_back(&start->transform());
      iron::GameObject* container = Make("Enemies" + std::to_string(l), levels, false);
      containers.push_back(&container->transform());
      if (!withSpawnPoints) continue;
      for (int i = 0; i < SpawnPointsOf(l); ++i) {
        iron::GameObject* spawn = Make("Spawn" + std::to_string(i), container);
        spawn->transform().SetPosition(SpawnPositionOf(l, i));
        spawn->transform().SetEulerAngles({0, 45, 0});  // the copy must not take it
        if (i % 2 == 0) continue;
        iron::GameObject* route = Make("Route", spawn);
        route->AddComponent<WaypointGroup>();
        for (int w = 0; w < 3; ++w) Make("Point" + std::to_string(w), route);
      }
    }
    soldierTemplate = world.CreateTemplateObject("Soldier", true);
    auto* damage = soldierTemplate->AddComponent<weapons::Damage>();
    damage->enemyType = weapons::EnemyType::robot;
    auto* ai = soldierTemplate->AddComponent<AI>();
    ai->huntPlayer = true;  // the template's own settings, kept where a spawn point has no child
    ai->walkOnPatrol = false;
  }

  void BuildUi() {
    player = Make("PlayerControls");
    iron::GameObject* canvas = Make("Canvas");
    iron::ui::RectTransform** boxes[] = {&soldierBox, &carBox, &droneBox};
    iron::ui::Text** labels[] = {&soldierLabel, &carLabel, &droneLabel};
    const char* names[] = {"Soldiers", "Vehicles", "Drones"};
    for (int i = 0; i < 3; ++i) {
      *boxes[i] = Add<iron::ui::RectTransform>(names[i], canvas);
      (*boxes[i])->SetAnchored({0.5f, 0}, {kCounterSlots[i], 24}, {180, 64});
      *labels[i] = Add<iron::ui::Text>("Count", &(*boxes[i])->gameObject());
    }
    pausePanel = Make("PausePanel", canvas, false);
    winPanel = Make("WinPanel", canvas, false);
    coinsLabel = Add<iron::ui::Text>("Coins", winPanel);
    killsLabel = Add<iron::ui::Text>("EnemyKills", winPanel);
    totalCoinsLabel = Add<iron::ui::Text>("TotalCoins", winPanel);
    nextButton = Make("Next", winPanel);
    iron::GameObject* fx = Make("Stars", winPanel);
    for (int i = 0; i < 3; ++i) Make("Star" + std::to_string(i), fx);
    starDisplay = fx->AddComponent<stars::StarReveal>();
    losePanel = Make("LosePanel", canvas, false);
    loadingPanel = Make("LoadingPanel", canvas, false);
    loadingPanel1 = Make("LoadingPanel1", canvas, false);
    filler = Add<iron::ui::Image>("Filler", loadingPanel1);
    effect = Make("LevelCompletionEffect", nullptr, false);
    cameras = Make("CameraContainer");
    iron::GameObject* audio = Make("Audio");
    gameEndAudio = audio->AddComponent<iron::AudioSource>();
    gameplay = audio->AddComponent<iron::AudioSource>();
    iron::AudioClip::Register(kWinClip, 8000, 1, std::vector<int16_t>(4000, 0));
  }

  void BuildController(float playerHealth) {
    iron::GameObject* o = Make("GamHudController", nullptr, false);
    hud = o->AddComponent<GamHudController>();
    hud->pausePanel = pausePanel;
    hud->gameWinPanel = winPanel;
    hud->gameLosePanel = losePanel;
    hud->loadingPanel = loadingPanel;
    hud->loadingPanel_1 = loadingPanel1;
    hud->Player = player;
    hud->playerHealth = playerHealth;
    for (auto* t : starts) hud->PlayerPos.push_back(t);
    for (auto* t : containers) hud->enemiesPos.push_back(t);
    hud->enemy_1 = soldierTemplate;
    hud->win = kWinClip;
    hud->gameEndAudio = gameEndAudio;
    hud->gameplay = gameplay;
    hud->totalEnemyKills_text = soldierLabel;
    hud->totalCarKills_text = carLabel;
    hud->totalDroneKills_text = droneLabel;
    hud->enemykills = {killsLabel};
    hud->coins = {coinsLabel};
    hud->totalCoins = {totalCoinsLabel};
    hud->levelFiller = filler;
    hud->ControllerSwitchManager = manager;
    hud->fxController = starDisplay;
    hud->levelCompletionEffect = effect;
    hud->CameraContainer = cameras;
    hud->nextButton = nextButton;
    o->SetActive(true);  // level start
  }
};

// Per test: a temp save (the process-wide store) and a temp content folder with the two scenes
// the controller may load.
class LevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save_ = MakeTempDir("save");
    content_ = MakeTempDir("content");
    fs::create_directories(content_ / "scenes");
    std::ofstream(content_ / "scenes" / "main menu.json") << R"({"objects": [{"name": "Menu"}]})";
    std::ofstream(content_ / "scenes" / "GamePlay.json") << R"({"objects": [{"name": "City"}]})";
    iron::SetContentDir(content_.string());
    ASSERT_EQ(iron::Store::Default().Open(save_), iron::Store::Backing::File);
  }
  void TearDown() override {
    iron::Store::Default().Close();
    iron::SetContentDir("");
    Utils::selectedlevel = 2;
    std::error_code ec;
    fs::remove_all(save_, ec);
    fs::remove_all(content_, ec);
  }

 private:
  fs::path save_, content_;
};

}  // namespace Robot::testing

// A small "GamePlay" built in code: the four forms (two robot models, three cars and flying cars,
// the dragon) each with a gun, the transition objects per group and row, the camera rigs, the
// control panels with fire and missile buttons and countdown labels, the HUD (health bar, hurt
// overlay, popup), the level controller with one start pose, and the form manager. Built as a
// scene load builds it (creation and activation after everything is in place, the manager's
// object first), on the input and UI systems of a virtual 1280x720 screen, with the save store
// opened on a fresh folder.
//
// Transition objects play the game's own transformation clips (content/anims/transform_fold and
// transform_unfold, one second each) through a real Animator, whose end-of-clip event sends
// "OnComplete" with the object's code ("$code" from the animator's eventArgs).
#pragma once

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/store/store.h"
#include "engine/ui/controls.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"
#include "game/level/gam_hud_controller.h"
#include "game/player/controller_switch_manager.h"
#include "game/player/weapon_input_controller.h"
#include "game/progress/utils.h"
#include "kits/weapons/launcher.h"

namespace player_testing {

using namespace iron;
using Robot::ControllerSwitchManager;
using Robot::GamHudController;
using Robot::PlayerStates;
using Robot::TransformationHandler;
using Robot::WeaponInputController;

class PlayerTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;
  static constexpr int kCarCount = 3;
  static constexpr float kClipLength = 1.0f;  // [s] transform_fold and transform_unfold
  // Where the level starts the robot (PlayerPos of level 1).
  static constexpr glm::vec3 kStartPosition{12.0f, 5.0f, -3.0f};
  static constexpr float kStartYaw = 30.0f;  // [deg]
  static constexpr glm::vec2 kFireAt{1150, 620}, kMissileAt{1000, 620};  // [px] on every panel

  PlayerTest() {
    char pattern[] = "/tmp/player_test_XXXXXX";
    dataDir_ = mkdtemp(pattern);
    Store::Default().Open(dataDir_);
    Robot::Utils::selectedlevel = 1;
    ControllerSwitchManager::canfireMissile = true;  // as at the first use of the class
    Input::Reset();
    Input::SetScreenSize({1280, 720});
    world.AddSystem(&input, InputSystem::kOrder);
    world.AddSystem(&ui, ui::UiSystem::kOrder);
  }
  ~PlayerTest() override {
    world.RemoveSystem(&ui);
    world.RemoveSystem(&input);
    Store::Default().Close();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }

  // ---- the scene ----------------------------------------------------------------------------------

  struct Panel {
    GameObject* object = nullptr;
    ui::Button* fire = nullptr;
    ui::Button* missile = nullptr;
    WeaponInputController* fireInput = nullptr;
    WeaponInputController* missileInput = nullptr;
    ui::Text* countdown = nullptr;
  };

  // Builds the scene with the given hangar choices and runs its first frame.
  void Build(int selectedRobot = 0, int selectedCar = 0, float startHealth = 1.0f) {
    projectile = nullptr;  // a new scene: nothing of an earlier one is kept
    guns.clear();
    Robot::Utils::SetSelectedRobot(selectedRobot);
    Robot::Utils::SetSelectedCar(selectedCar);
    world.BeginLoading();
    BuildManager(startHealth);
    BuildForms();
    BuildCameras();
    BuildTransitions();
    GameObject* canvas = BuildUi(startHealth);
    BuildLevelController(canvas);
    world.ActivateLoaded();
    Frames();
  }

  // The manager's object comes first: its set-up must run before the level start.
  void BuildManager(float startHealth) {
    GameObject* player = world.CreateObject("PlayerManager");
    manager = player->AddComponent<ControllerSwitchManager>();
    hitSound = player->AddComponent<AudioSource>();
    hitSound->clip = "hurt";
    hitSound->playOnAwake = false;
    manager->audioSource = hitSound;
    manager->healthValue = startHealth;
  }

  // Forms, all inactive until the manager picks and activates the robot.
  void BuildForms() {
    GameObject* robots = world.CreateObject("RobotContainer");
    for (int k = 0; k < 2; ++k) robot[k] = Form(("Robot" + std::to_string(k)).c_str(), robots);
    GameObject* cars = world.CreateObject("Cars");
    GameObject* flyingCars = world.CreateObject("FlyingCarsContainer");
    for (int j = 0; j < kCarCount; ++j) {
      car[j] = Form(("Car" + std::to_string(j)).c_str(), cars);
      flyingCar[j] = Form(("FlyingCar" + std::to_string(j)).c_str(), flyingCars);
    }
    dragon = Form("Dragon", nullptr);
    manager->RobotContainer = &robots->transform();
    manager->Cars = cars;
    manager->FlyingCarsContainer = flyingCars;
    manager->Dragon = dragon;
  }

  // Camera rigs: the robot's is on.
  void BuildCameras() {
    GameObject* cameras = world.CreateObject("CameraContainer");
    robotCam = Child("RobotCam", cameras, true);
    carCam = Child("CarCam", cameras, false);
    flyingCam = Child("FlyingCam", cameras, false);
    dragonCam = Child("DragonCam", cameras, false);
    manager->RobotCam = robotCam;
    manager->CarCam = carCam;
    manager->FlyingCam = flyingCam;
    manager->DragonCam = dragonCam;
  }

  // Transition objects: RC, CR, RF, FR per row and car; RD, DR one per row.
  void BuildTransitions() {
    struct Group {
      const char* code;
      Ref<GameObject> ControllerSwitchManager::*field;
      int columns;
    } groups[] = {{"RC", &ControllerSwitchManager::RC, kCarCount}, {"CR", &ControllerSwitchManager::CR, kCarCount},
                  {"RF", &ControllerSwitchManager::RF, kCarCount}, {"FR", &ControllerSwitchManager::FR, kCarCount},
                  {"RD", &ControllerSwitchManager::RD, 1},         {"DR", &ControllerSwitchManager::DR, 1}};
    GameObject* transitions = world.CreateObject("Transitions");
    for (const Group& g : groups) {
      GameObject* group = Child(g.code, transitions, true);
      manager->*g.field = group;
      for (int k = 0; k < 2; ++k) {
        GameObject* row = Child(("Row" + std::to_string(k)).c_str(), group, true);
        for (int j = 0; j < g.columns; ++j) {
          GameObject* t = Child((std::string(g.code) + std::to_string(k) + std::to_string(j)).c_str(), row, false);
          t->AddComponent<TransformationHandler>()->transformationHandler = manager;
          auto* animator = t->AddComponent<Animator>();
          // Robot into a vehicle folds; a vehicle into the robot unfolds.
          animator->controller = g.code[0] == 'R' ? "transform_fold" : "transform_unfold";
          animator->eventArgs = {std::string("code=") + g.code};
        }
      }
    }
  }

  // UI: the four control panels and the HUD. Returns the canvas.
  GameObject* BuildUi(float startHealth) {
    GameObject* canvas = world.CreateObject("Canvas");
    canvas->AddComponent<ui::Canvas>();
    const char* panelNames[] = {"RobotControls", "CarControls", "FlyingControls", "DragonControls"};
    Ref<GameObject> ControllerSwitchManager::*panelFields[] = {
        &ControllerSwitchManager::RobotControls, &ControllerSwitchManager::CarControls,
        &ControllerSwitchManager::FlyingControls, &ControllerSwitchManager::DragonControls};
    for (int i = 0; i < 4; ++i) {
      panels[i] = MakePanel(panelNames[i], canvas, i == 0);
      manager->*panelFields[i] = panels[i].object;
      manager->missilebtn.emplace_back(panels[i].missile);
      manager->missileCountdown.emplace_back(panels[i].countdown);
    }
    GameObject* bar = Rect("HealthBar", canvas, {640, 40}, {300, 20});
    healthBar = bar->AddComponent<ui::Image>();
    healthBar->fillMethod = ui::FillMethod::Horizontal;
    healthBar->fillAmount = startHealth;
    manager->healthBar = healthBar;
    hurt = Rect("HurtOverlay", canvas, {640, 360}, {1280, 720});
    hurt->AddComponent<ui::Image>()->raycastTarget = false;
    hurt->SetActive(false);
    manager->hurtAnimation = hurt;
    popup = Rect("Popup", canvas, {640, 200}, {400, 80});
    popup->SetActive(false);
    popupText = Rect("Text", popup, {200, 40}, {400, 80})->AddComponent<ui::Text>();
    manager->popup = popup;
    manager->popuptext = popupText;
    losePanel = Rect("GameLosePanel", canvas, {640, 360}, {600, 400});
    losePanel->SetActive(false);
    return canvas;
  }

  // The level controller: level 1 starts the robot at PlayerPos[0], with one spawn point and no
  // soldier template, so the level is in play (a level with nothing to destroy is won at once)
  // yet no soldier is made.
  void BuildLevelController(GameObject* canvas) {
    GameObject* start = world.CreateObject("PlayerPos1");
    start->transform().SetPosition(kStartPosition);
    start->transform().SetEulerAngles({0, kStartYaw, 0});
    GameObject* spawns = world.CreateObject("EnemiesPos1");
    world.CreateObject("Spawn 1", &spawns->transform());
    GameObject* hudObject = world.CreateObject("GamHudController");
    hud = hudObject->AddComponent<GamHudController>();
    hud->PlayerPos.emplace_back(&start->transform());
    hud->enemiesPos.emplace_back(&spawns->transform());
    hud->gameLosePanel = losePanel;
    hud->totalEnemyKills_text = Rect("Soldiers", canvas, {100, 40}, {120, 30})->AddComponent<ui::Text>();
    hud->totalCarKills_text = Rect("Vehicles", canvas, {250, 40}, {120, 30})->AddComponent<ui::Text>();
    hud->totalDroneKills_text = Rect("Drones", canvas, {400, 40}, {120, 30})->AddComponent<ui::Text>();
    hud->ControllerSwitchManager = manager;
  }

  // ---- driving it ---------------------------------------------------------------------------------

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }
  void Seconds(float s) { Frames(static_cast<int>(s / kFrame + 0.5f)); }
  void Tap(glm::vec2 p) {
    Input::InjectPointerDown(1, p);
    Frames();
    Input::InjectPointerUp(1, p);
    Frames();
  }
  // A request as its on-screen button makes it: the operation by name.
  void Request(const char* operation) { ASSERT_TRUE(manager->CallOperation(operation)) << operation; }
  // A request and its transition animation played to the end.
  void Play(const char* operation) {
    Request(operation);
    Seconds(kClipLength + 0.1f);
  }

  GameObject* TransitionObject(Ref<GameObject> ControllerSwitchManager::*group, int row, int column) {
    return &(manager->*group)->transform().GetChild(row)->GetChild(column)->gameObject();
  }
  weapons::Launcher* GunOf(GameObject* form) {
    return form->transform().Find("Gun")->gameObject().GetComponent<weapons::Launcher>();
  }
  std::vector<GameObject*> AllForms() {
    std::vector<GameObject*> v{robot[0], robot[1], dragon};
    for (int j = 0; j < kCarCount; ++j) v.insert(v.end(), {car[j], flyingCar[j]});
    return v;
  }

  World world;
  InputSystem input;
  ui::UiSystem ui;
  AnimSystem anim{world};

  ControllerSwitchManager* manager = nullptr;
  GamHudController* hud = nullptr;
  AudioSource* hitSound = nullptr;
  std::array<GameObject*, 2> robot{};
  std::array<GameObject*, kCarCount> car{}, flyingCar{};
  GameObject* dragon = nullptr;
  GameObject *robotCam = nullptr, *carCam = nullptr, *flyingCam = nullptr, *dragonCam = nullptr;
  std::array<Panel, 4> panels{};  // robot, car, flying car, dragon
  ui::Image* healthBar = nullptr;
  GameObject* hurt = nullptr;
  GameObject* popup = nullptr;
  ui::Text* popupText = nullptr;
  GameObject* losePanel = nullptr;
  GameObject* projectile = nullptr;

 private:
  GameObject* Child(const char* name, GameObject* parent, bool active) {
    GameObject* o = world.CreateObject(name, parent ? &parent->transform() : nullptr);
    o->SetActive(active);
    return o;
  }
  GameObject* Rect(const char* name, GameObject* parent, glm::vec2 centre, glm::vec2 size) {
    GameObject* o = world.CreateObject(name, &parent->transform());
    o->AddComponent<ui::RectTransform>()->SetAnchored({0, 0}, centre, size);
    return o;
  }
  ui::Button* MakeButton(const char* name, GameObject* parent, glm::vec2 centre) {
    GameObject* o = Rect(name, parent, centre, {110, 110});
    o->AddComponent<ui::Image>();
    return o->AddComponent<ui::Button>();
  }
  // An inactive form with a gun: a child "Gun" with a weapon whose launcher shoots at every call
  // (interval 0, endless ammunition), so that its shot count is the number of launch calls.
  GameObject* Form(const char* name, GameObject* parent) {
    if (!projectile) {
      projectile = world.CreateObject("Bullet");
      projectile->SetActive(false);
    }
    GameObject* form = Child(name, parent, false);
    GameObject* gun = Child("Gun", form, true);
    auto* launcher = gun->AddComponent<weapons::Launcher>();
    launcher->fireInterval = 0;
    launcher->infiniteAmmo = true;
    launcher->projectile = projectile;
    auto* weapon = gun->AddComponent<weapons::Weapon>();
    weapon->launchers.emplace_back(launcher);
    guns.emplace_back(weapon);
    return form;
  }
  // A control panel: a fire button listing every form's gun, a missile button with its label.
  Panel MakePanel(const char* name, GameObject* canvas, bool active) {
    Panel p;
    p.object = Rect(name, canvas, {640, 360}, {1280, 720});
    p.fire = MakeButton("Fire", p.object, kFireAt);
    p.fireInput = p.fire->gameObject().AddComponent<WeaponInputController>();
    p.fireInput->weapon = guns;
    p.fire->onPress = {"WeaponInputController.OnFirePressed"};
    p.fire->onRelease = {"WeaponInputController.OnFireRelse"};
    p.missile = MakeButton("Missile", p.object, kMissileAt);
    p.missileInput = p.missile->gameObject().AddComponent<WeaponInputController>();
    p.missileInput->ismissletype = true;
    p.missileInput->missileButon = p.missile;
    p.missile->onPress = {"WeaponInputController.OnFirePressed"};
    p.missile->onRelease = {"WeaponInputController.OnFireRelse"};
    p.missile->onClick = {"WeaponInputController.OnMissileFire"};
    p.countdown = Rect("Countdown", &p.missile->gameObject(), {55, 55}, {60, 40})->AddComponent<ui::Text>();
    p.countdown->raycastTarget = false;
    p.object->SetActive(active);
    return p;
  }

  std::vector<Ref<weapons::Weapon>> guns;
  std::filesystem::path dataDir_;
};

}  // namespace player_testing

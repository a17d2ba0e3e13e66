// game/level/gam_hud_controller.h — Robot::GamHudController, the level controller of the scene
// "GamePlay": level start, soldier spawning, kill accounting by enemy
// type, the win sequence on game time, the star rating, the lose panel, pause / resume / home /
// restart / next and the next level's loading bar.
//
// Talks to: the player form manager (game/player: reads its `activePlayer` at level start and
// listens to its HealthChanged and PlayerFailed while it lives), the progress store
// (game/progress: gold, level progress, stars, `selectedlevel`, quotas), the damage component of
// the weapons kit (it reports deaths here through weapons::EnemyDeathListener), the star display
// of the stars kit, and the soldier stand-in (game/enemies/soldier: `AI`, `WaypointGroup`).
//
// Names are the game's, exactly (they are the contract with the scene files). Every
// field of the level controller is here in declared order; `nextButton` is this game's addition (see below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"
#include "kits/weapons/enemy_death_listener.h"

namespace iron {
class GameObject;
class Transform;
class AudioSource;
namespace ui {
class Text;
class Image;
}  // namespace ui
}  // namespace iron
namespace stars {
class StarReveal;  // kits/stars/star_reveal.h
}  // namespace stars

namespace Robot {

class ControllerSwitchManager;  // game/player/controller_switch_manager.h
class AI;                       // game/enemies/soldier/ai.h

class GamHudController : public weapons::EnemyDeathListener {
  IRON_COMPONENT(GamHudController)

 public:
  // ---- tuning, named once ----
  static constexpr int32_t kWinGold = 400;            // gold paid at the winning kill
  static constexpr float kLevelCompleteDelay = 3.0f;  // [s game] winning kill -> OnLevelComplete
  static constexpr float kDelayCallLevelCompleted = 1.5f;  // [s game] OnLevelComplete -> win panel
  static constexpr int32_t kLastLevel = 20;                // no Next after this level

  // ---- fields, in declared order (scene-set unless said otherwise) ----
  iron::Ref<iron::GameObject> pausePanel;      // pause menu panel
  iron::Ref<iron::GameObject> gameWinPanel;    // level-won panel (labels + star display)
  iron::Ref<iron::GameObject> gameLosePanel;   // level-failed panel
  iron::Ref<iron::GameObject> loadingPanel;    // shown for the 1.5 s before the win panel
  iron::Ref<iron::GameObject> loadingPanel_1;  // shown while the next level's scene loads
  iron::Ref<iron::GameObject> robot;           // level start: the form manager's activePlayer
  iron::Ref<iron::GameObject> Player;          // hidden while paused, and from 3 s after the win
  static inline int32_t totallyenemy = 0;      // enemies left; assigned at every level start
  int32_t Totalrobot = 0;                      // soldiers spawned in this level that stayed
  int32_t killedRobot = 0;                     // counted kills per enemy type
  int32_t killedCar = 0;
  int32_t killedDrone = 0;
  float playerHealth = 0;  // [0..1] the form manager's health after its last hit
  std::vector<iron::Ref<iron::Transform>> enemiesPos;  // per level (index L-1): spawn points
  std::vector<iron::Ref<iron::Transform>> PlayerPos;   // per level (index L-1): player start pose
  iron::Template enemy_1;                          // soldier template copied at every spawn point
  std::string win;                                 // clip name: played once at the win
  std::string lose;                                // clip name: held, never played (whether a loss plays it is open)
  iron::Ref<iron::AudioSource> gameEndAudio;       // plays `win`
  iron::Ref<iron::AudioSource> gameplay;           // the level's gameplay sound; muted at the win
  iron::Ref<iron::ui::Text> totalEnemyKills_text;  // HUD "k / n" of soldiers
  iron::Ref<iron::ui::Text> totalCarKills_text;    // HUD "k / V(L)" of vehicles
  iron::Ref<iron::ui::Text> totalDroneKills_text;  // HUD "k / D(L)" of drones
  std::vector<iron::Ref<iron::ui::Text>> enemykills;  // win panel: total enemies of the level
  std::vector<iron::Ref<iron::ui::Text>> coins;       // win panel: gold earned ("400")
  std::vector<iron::Ref<iron::ui::Text>> totalCoins;  // win panel: gold balance
  iron::Ref<iron::ui::Image> levelFiller;             // fill bar of loadingPanel_1 [0..1]
  iron::Ref<::Robot::ControllerSwitchManager> ControllerSwitchManager;  // form manager
  iron::Ref<stars::StarReveal> fxController;          // star display inside the win panel
  iron::Ref<iron::GameObject> levelCompletionEffect;  // shown for the first 3 s after the win
  iron::Ref<iron::GameObject> CameraContainer;        // hidden at the win
  // This game's addition: the Next control of the win panel. Hidden when the level won is the
  // last one (kLastLevel), so that panel offers Home and Restart only. May be left unset.
  iron::Ref<iron::GameObject> nextButton;

  // ---- operations (all but RankDecider and LoadLevel are registered by name) ----
  void OnEnemyDead(const std::string& typEnemy) override;  // an enemy's Damage reports its death
  void OnLevelFailed();  // the form manager: a hit arrived with no health left
  void PauseBtnHandler();
  void ResumeBtnHandler();
  void HomeBtnHandler();
  void RestartBtnHandler();
  void NextBtnHandler();
  void InitLevel();                // level start step 3: the robot to PlayerPos[L-1]
  void SpwanEnemies();             // level start step 4: a soldier at every spawn point of level L
  void OnLevelComplete();          // win sequence, 3 s after the winning kill
  void DelayCallLevelCompleted();  // win sequence, 1.5 s later: the stars shown, the win panel
  int32_t RankDecider();           // stars 1..3 from playerHealth (the star rule)
  void SetCoinText();
  void SetEnemykillText();
  void SetTotalCoins();
  iron::Routine LoadLevel(std::string name);  // loads `name`, drives levelFiller once per frame

  // Read-only views for tests and tools.
  bool winSequenceStarted() const { return winStarted_; }
  bool levelLost() const { return lost_; }

  // Level start: when the controller becomes active, once per load of the scene.
  void OnEnable() override;
  // Listens to the form manager's health events from creation to destruction.
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void FormManager_HealthChanged(float health);
  void AI_LeftAtStart(AI* soldier);  // one of ours left by its random draw: no longer counted
  void App_OnFocusLost();  // pauses a level in play (handler of iron::AppFocus::Lost)
  void StartLevel();
  void StartWinSequence();
  void StoreWin();       // gold, progress and stars of the win, in one transaction of the save
  void LayOutCounters();  // hides the HUD counters with nothing to count, closes up the others
  int32_t Level() const;         // L, from Robot::Utils::selectedlevel
  int32_t VehicleQuota() const;  // V(L)
  int32_t DroneQuota() const;    // D(L)

  bool levelStarted_ = false;
  iron::Ref<::Robot::ControllerSwitchManager> listenedTo_;  // the manager OnCreate subscribed to
  bool winStarted_ = false;  // the win sequence runs once per level play
  int32_t winStars_ = 0;     // this play's stars, rated at the winning kill
  bool lost_ = false;        // the lose panel was shown: the level is over
  // The counters' places in their row as the scene has them [reference units, x], taken at the
  // first lay-out; empty until then.
  std::vector<float> counterSlots_;
  std::vector<iron::Ref<iron::GameObject>> soldiers_;  // the copies SpwanEnemies made
};

}  // namespace Robot

// Why GamHudController is a weapons::EnemyDeathListener (a component of the weapons kit): the kit
// may not know the game, yet its damage component must find "the scene's single level
// controller" when it is created and report deaths to it. The kit looks for that base type; this
// class is its only implementation in the game.

// game/frontend/ui_manager.h — Robot::UIManager, the controller of the scene "main menu": the main
// menu panel, the hangar (three carousels of robots, cars and dragons, bought with gold), the level
// selection with its locks and stars, the settings (the two volumes, the camera's sensitivity and
// follow, the aim assist), the exit
// confirmation, the external link, and the load of "GamePlay" behind a loading bar.
//
// Talks to: the progress store (game/progress: gold, unlock flags, the chosen robot, car and dragon, the
// level progress and stars, the volumes, `selectedlevel`), the audio manager's surviving instance
// (the click, the gameplay music, the two volumes), the shared robot materials "Swat" and "nypd"
// (the chosen skin only; the carousel's robots wear copies of their own), and the scene manager.
// Main thread only.
//
// Every control press plays the click first, except the level buttons and the buy control. The
// audio manager may be absent (a scene started on its own in a test): the click is skipped then.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/data/scene_manager.h"
#include "engine/render/particles.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"

namespace Robot {

// One hangar entry, on the carousel entry's own object (reflection has no plain records).
class InventoryItem : public iron::Component {
  IRON_COMPONENT(InventoryItem)

 public:
  iron::Ref<iron::GameObject> item;  // the model shown for this entry; one entry shows at a time
  int32_t price = 0;                 // [gold] >= 0
  bool islocked = true;              // true until bought; entry 0 of each list is set up unlocked
};

class UIManager : public iron::Component {
  IRON_COMPONENT(UIManager)

 public:
  // Hangar step values of nextClickCounter.
  static constexpr int32_t kRobotStep = 0, kCarStep = 1, kDragonStep = 2, kLevelStep = 3;
  static constexpr float kPopUpSeconds = 2;  // [s] game time the not-enough-gold message shows
  static constexpr int32_t kStarsPerLevel = 3;

  // ---- Panels -----------------------------------------------------------------------------------
  iron::Ref<iron::GameObject> mainnMenu;
  iron::Ref<iron::GameObject> settingsPanel;
  iron::Ref<iron::GameObject> exitPanel;
  iron::Ref<iron::GameObject> levelSelectionPanel;
  iron::Ref<iron::GameObject> loading;
  iron::Ref<iron::GameObject> robotSelectionPanel;  // the hangar
  iron::Ref<iron::GameObject> robotContainer, carContainer, dragonContainer;  // one visible at a time

  // ---- Hangar -----------------------------------------------------------------------------------
  std::vector<iron::Ref<InventoryItem>> Robots, Cars, dragons;  // display order = identity
  int32_t nextClickCounter = kRobotStep;
  int32_t robotIndex = 0, carIndex = 0, dragonIndex = 0;  // all 0 whenever the scene loads
  int32_t currentItemPrice = 0;                           // [gold]
  iron::Ref<iron::ui::Text> priceItem;
  iron::Ref<iron::ui::Image> lockImage;  // lock display; holds the buy control
  iron::Ref<iron::ui::Button> nextBtn;
  std::vector<iron::Ref<iron::ui::Text>> coinsText;  // every gold label of the menu
  iron::Ref<iron::GameObject> popUp;                 // the not-enough-gold message
  iron::Ref<iron::ParticleSystem> sparkEffect;       // played on every arrow press
  std::string Swat = "Swat";  // shared robot material of the even robot indices
  std::string nypd = "nypd";  // shared robot material of the odd robot indices
  std::vector<std::string> RobotTextures;  // one skin texture name per entry of Robots
  // This game's additions: the step's title, the step marks (the current one lit) and the name
  // of the entry shown. All optional.
  iron::Ref<iron::ui::Text> stepTitle;
  std::vector<std::string> stepTitles = {"CHOOSE YOUR ROBOT", "CHOOSE YOUR CAR", "CHOOSE YOUR DRAGON"};
  std::vector<iron::Ref<iron::ui::Image>> stepMarks;
  iron::Ref<iron::ui::Text> itemName;
  std::vector<std::string> robotNames, carNames, dragonNames;

  // ---- Level selection, settings, loading ------------------------------------------------------
  iron::Ref<iron::GameObject> levelsContainer;  // child i is the button of level i + 1
  bool settingPanel = false;                    // true while the settings are open
  std::string unlockImage = "unlock";           // lock-icon sprite of an open level
  std::string unlockSwitchImage = "level_next";  // background sprite of the next level to play
  iron::Ref<iron::ui::Image> loadingfiller;     // [0..1]
  iron::Ref<iron::ui::Slider> music, sound;     // [0..1]
  // This game's feel settings, each stored as it changes: the view's drag sensitivity (the
  // slider's range should be Utils' limits) with its value label, and two switches (a Button
  // object whose Image shows green when on, its first child's Text ON or OFF). All optional.
  iron::Ref<iron::ui::Slider> camera;
  iron::Ref<iron::ui::Text> cameraValue;
  iron::Ref<iron::GameObject> cameraFollowSwitch, aimAssistSwitch;
  iron::Ref<iron::GameObject> adscript;         // the menu's advertising hook, hidden at the load
  std::string gameScene = "GamePlay";

  // ---- Life cycle -------------------------------------------------------------------------------
  void OnCreate() override;  // the menu's pictures
  void OnEnable() override;  // menu set-up
  void OnUpdate() override;  // live volumes while the settings are open

  // ---- Main menu --------------------------------------------------------------------------------
  void PlayBtnHandler();
  void OptionsBtnHandler();
  void CloseBtnSetting();
  void ExitBtnHandler();
  void YesExitBtn();
  void MoreGamesLink(std::string link);
  void SetCoinsText();

  // ---- Settings ---------------------------------------------------------------------------------
  void CameraSensitivityChanged(float value);  // the camera slider's listener
  void ToggleCameraFollow();
  void ToggleAimAssist();

  // ---- Hangar -----------------------------------------------------------------------------------
  void LoadPlayerData();
  void RightArrow();
  void LeftArrow();
  void RobotSelection_Right();
  void CarSelection_Right();
  void DragonSelection_Right();
  void RobotSelction_Left();
  void CarSelectin_left();
  void DragonSelection_Left();
  void SetItemPrice(std::vector<iron::Ref<InventoryItem>>& list, int32_t index);
  void NextBtnHandler();
  void BackBtnRobotSelction();
  void PurchaseBtnHandler();
  void GetCurrentPrice();
  void UnlockItem();
  void HidePopUp();

  // ---- Level selection --------------------------------------------------------------------------
  void SetLevelsButtons();
  void SetStars(iron::Transform& row, int32_t levelnumber);
  void levelBtnHandler(int32_t levelnumber);
  void BackBtnLevelSelection();

  // The load of the game scene while it runs (tests poll it); null before a level is chosen.
  const iron::SceneLoad* gameLoad() const { return load_.get(); }

 private:
  static void Click();
  // Right / left move of one carousel (wrapping right, stopping at the first entry left).
  void MoveRight(std::vector<iron::Ref<InventoryItem>>& list, int32_t& index);
  void MoveLeft(std::vector<iron::Ref<InventoryItem>>& list, int32_t& index);
  // Lock display and Next for one entry, without the price label ("refresh").
  void Refresh(std::vector<iron::Ref<InventoryItem>>& list, int32_t index);
  void SetPriceLabel(std::vector<iron::Ref<InventoryItem>>& list, int32_t index);
  // Puts robot r's skin on the material of its parity.
  void ApplySkin(int32_t r);
  // Robot r's carousel model wears a copy of its shared material with r's own skin: looking at a
  // robot must not change what the game scene or the other carousel entries wear.
  void DressPreview(int32_t r);
  // The stored robot's skin on its material, the first skins on the other: what the game scene
  // should wear whatever the hangar showed.
  void ApplyStoredSkins();
  std::vector<iron::Ref<InventoryItem>>* CurrentList(int32_t** index);
  // Shows entry `index` of a carousel's models and hides the others.
  static void ShowOnly(std::vector<iron::Ref<InventoryItem>>& list, int32_t index);
  // Title, step marks and entry name for the current step.
  void ShowStepInfo();
  iron::Routine LoadGame();
  // The feel settings as stored, on their controls.
  void ShowFeelSettings();

  std::shared_ptr<const iron::SceneLoad> load_;
};

}  // namespace Robot

// game/player/controller_switch_manager.h — the player form manager and the
// handler on every transition object.
//
// ControllerSwitchManager owns the four player forms (robot, car, flying car, dragon), runs the
// six transformations, switches each form's camera rig and control panel, publishes the body the
// player controls (`activePlayer`, `OnChangePlayer`) and the aim height (`targeteye`), keeps the
// player's health ("Onhit") and holds the shared missile cooldown (run here, started by
// WeaponInputController::OnClicked).
//
// A transformation has two phases. A request (RobotToCar ...) hides the old form and shows a
// transition object in its place; the transition object's animation ends by calling
// TransformationHandler::OnComplete with the code ("RC", "CR", "RF", "FR", "RD", "DR"), which
// raises the static OnTransformComplete; only then does the manager show the new form.
//
// Goes in: the progress store's selected robot and car (Robot::Utils), "Onhit" messages,
// requests from the control panels, OnComplete from transition animations, OnClicked.
// Comes out: activePlayer, OnChangePlayer, targeteye, isswith, HealthChanged and PlayerFailed
// (the level controller listens to both), the health bar, the hurt overlay, the popup, the
// missile buttons and countdown labels, OnmissileTimercompletion.
//
// Depends on engine/core, engine/ui, engine/audio and game/progress; it knows nothing of the
// level controller, which subscribes to its events. Namespace Robot, as the rest of the game;
// the class names are the scene files' type names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"

namespace Robot {

// The player's form. 32-bit; `Bike` is reserved and never set.
enum class PlayerStates : std::int32_t { Robot = 0, Car = 1, Bike = 2, Dragon = 3, FlyingCar = 4 };

class ControllerSwitchManager : public iron::Component {
  IRON_COMPONENT(ControllerSwitchManager)

 public:
  // ---- Tuning (the game's constants, named once) ---------------------------------------------
  static constexpr float kHitDamage = 0.005f;            // [0..1] health taken by one "Onhit"
  static constexpr float kHurtOverlaySeconds = 0.5f;     // [s] hurt overlay shown after a hit
  static constexpr float kPopupSeconds = 2.0f;           // [s] message panel shown
  static constexpr float kFlyingCarHeight = 71.93604f;   // [m] world y of a form placed while
                                                         //     currPlayrState is FlyingCar
  static constexpr float kCarLift = 2.0f;                // [m] car placed this far above the old form
  static constexpr float kFormLift = 0.7f;               // [m] robot / dragon placed this far above
  static constexpr float kCarEye = 2.656f;               // [m] targeteye of the car and flying car
  static constexpr float kRobotEye = 4.268f;             // [m] targeteye of the robot
  static constexpr float kDragonEye = 2.9048f;           // [m] targeteye of the dragon
  static constexpr float kMissileTimerStart = 10.0f;     // [s] missileTimer at rest
  static constexpr float kMissileTimerEnd = 1.0f;        // [s] cooldown ends when the timer reaches it

  // ---- Fields, in the game's declared order ---------------------------------------------------
  PlayerStates currPlayrState = PlayerStates::Robot;  // the form being entered; read by ControllerSwitch
  iron::Ref<iron::GameObject> Car;        // set-up: child j of Cars
  iron::Ref<iron::GameObject> Robot;      // set-up: child k of RobotContainer
  iron::Ref<iron::GameObject> Dragon;     // scene
  iron::Ref<iron::GameObject> FlyingCar;  // set-up: child j of FlyingCarsContainer
  iron::Ref<iron::GameObject> CarCam, RobotCam, FlyingCam, DragonCam;  // scene: camera rigs
  iron::Ref<iron::GameObject> RobotControls, CarControls, FlyingControls, DragonControls;  // scene
  iron::Ref<iron::Transform> RobotContainer;        // scene: children 0 and 1 are the robot forms
  iron::Ref<iron::GameObject> Cars;                 // scene: child j is the car form of car index j
  iron::Ref<iron::GameObject> FlyingCarsContainer;  // scene: child j is the flying car of car index j
  // Scene: transition groups. RC, CR, RF, FR: child RobotIndex / child j (car index);
  // RD, DR: child RobotIndex / child 0.
  iron::Ref<iron::GameObject> RC, CR, RF, RD, FR, DR;
  iron::Ref<iron::Transform> activePlayer;  // the body the player controls; valid after set-up
  iron::Event<> OnChangePlayer;             // raised after every completed form switch
  iron::Event<float> HealthChanged;         // a hit took health: the new healthValue [0..1]
  iron::Event<> PlayerFailed;               // a hit arrived with no health left
  static inline iron::Event<> OnmissileTimercompletion;  // the missile cooldown has finished
  iron::Ref<iron::ui::Image> healthBar;     // scene: fill amount shows healthValue
  float healthValue = 1.0f;                 // [0..1] player health; only decreases
  float targeteye = 2.0f;                   // [m] aim height above activePlayer's origin
  bool isswith = false;                     // a transformation is running
  std::int32_t RobotIndex = 0;              // 0 or 1: robot model and transition row
  float missileTimer = kMissileTimerStart;  // [s] missile cooldown counter
  static inline bool canfireMissile = true; // missiles may be fired (shared by every control)
  iron::Ref<iron::AudioSource> audioSource; // scene: the hit sound
  iron::Ref<iron::GameObject> hurtAnimation;  // scene: hurt overlay
  iron::Ref<iron::GameObject> popup;          // scene: message panel
  iron::Ref<iron::ui::Text> popuptext;        // scene: its text
  std::vector<iron::Ref<iron::ui::Text>> missileCountdown;  // scene: one label per missile button
  std::vector<iron::Ref<iron::ui::Button>> missilebtn;      // scene: every missile button

  // ---- Requests (on-screen controls; no check of the current form or of isswith) ----------------
  void RobotToCar();
  void CarToRobot();
  void RobotToFlyingCar();
  void FlyingCarToRobot();  // leaves currPlayrState at FlyingCar, as the game has it
  void RobotToDragon();
  void DragonToRobot();

  // ---- Operations -------------------------------------------------------------------------------
  void SetPlayerInit();                                          // forms from the progress store
  void TransformationHandler_OnTransformComplete(std::string rc);  // handler of OnTransformComplete
  void OnTransformation(std::string Rc);                         // completion step of a transformation
  void ControllerSwitch(iron::GameObject* Act, iron::GameObject* Deact);  // places and announces Act
  void SwitchCam(iron::GameObject* ActCam, iron::GameObject* DeActCam);
  void ResetControls();  // isswith := true; hides every control panel
  void Onhit();          // one enemy hit; target of the message "Onhit"
  void HideHurtbar();    // delayed call "HideHurtbar"
  void ShowPopUp(std::string message);  // shows the message panel for kPopupSeconds
  void HidePopup();      // delayed call "HidePopup" (also registered as "HidePopUp")
  void WeaponInputController_OnClicked();  // handler of WeaponInputController::OnClicked
  iron::Routine MissileEnableTimer();      // the cooldown routine, one step per frame (see the end)
  void DisableMissileSystem(bool value);   // every missilebtn: interactable := value (true enables)

  // ---- Life cycle -------------------------------------------------------------------------------
  void OnCreate() override;   // set-up, in the game's order
  void OnDestroy() override;  // unsubscribes from OnTransformComplete and OnClicked

 private:
  // Shared tail of the three car-dependent requests and the two dragon ones.
  void BeginTransformation(PlayerStates next, const iron::Ref<iron::GameObject>& group, int column,
                           iron::GameObject* leaving);
  // The saved car index, read at every request; 0 (with one log line) when the scene has no such car.
  int SelectedCar();
  bool carWarned_ = false;
};

// On every transition object. Its object is inactive until a request activates it; its
// animation calls OnComplete with the group's code when it has finished.
class TransformationHandler : public iron::Component {
  IRON_COMPONENT(TransformationHandler)

 public:
  static inline iron::Event<std::string> OnTransformComplete;  // the transformation code
  iron::Ref<iron::Transform> player;  // the pose of the manager's activePlayer when activated
  iron::Ref<ControllerSwitchManager> transformationHandler;  // scene: the form manager

  // Called by the transition animation at its end (message "OnComplete" with the code).
  void OnComplete(std::string RC);

  void OnEnable() override;  // stands upright where activePlayer stands, facing its heading
};

}  // namespace Robot

IRON_ENUM(Robot::PlayerStates, {"Robot", 0}, {"Car", 1}, {"Bike", 2}, {"Dragon", 3}, {"FlyingCar", 4});

// Behaviour kept on purpose, even where it looks odd:
//  - FlyingCarToRobot leaves currPlayrState at FlyingCar, so the robot leaving the flying car is
//    formed at kFlyingCarHeight and falls; requests check neither the current form nor isswith,
//    and a second request during a transformation sets the state that places the first one's
//    form. Enemies and scenes are built against this behaviour.
//  - MissileEnableTimer writes the whole seconds left after each decrement, but never less than 1,
//    and ends on the step after the timer reached 1 or less: the labels read 9 ... 1, then "" when
//    the cooldown clears; a "0" never shows (tests/player pin this).
//  - A new form, and the transition object before it, takes only the old form's heading about
//    the vertical axis, not its pitch or roll: a robot made from a flying car pitched 16 degrees
//    nose-down in flight would otherwise stand tilted and shoot into the street.
//  - The completion table is data (one row per code, in the game's comparison order) rather
//    than six branches, so that the six cases cannot drift apart.

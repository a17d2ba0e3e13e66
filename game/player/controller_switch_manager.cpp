#include "game/player/controller_switch_manager.h"

#include <algorithm>

#include <array>
#include <string_view>

#include "engine/core/log.h"
#include "game/player/weapon_input_controller.h"
#include "game/progress/utils.h"

namespace Robot {
namespace {

// One row of the completion table: what a transformation code switches on and off.
struct Completion {
  std::string_view code;
  // Pointers to members rather than objects: the table is constant, while the references are read
  // from the manager at completion, after set-up has filled Robot, Car and FlyingCar.
  iron::Ref<iron::GameObject> ControllerSwitchManager::*cameraOn;
  iron::Ref<iron::GameObject> ControllerSwitchManager::*cameraOff;
  iron::Ref<iron::GameObject> ControllerSwitchManager::*act;
  iron::Ref<iron::GameObject> ControllerSwitchManager::*deact;
  iron::Ref<iron::GameObject> ControllerSwitchManager::*panel;
  float targeteye;
};

using M = ControllerSwitchManager;
// Compared in this order; the first match wins.
const std::array<Completion, 6> kCompletions = {{
    {"RC", &M::CarCam, &M::RobotCam, &M::Car, &M::Robot, &M::CarControls, M::kCarEye},
    {"CR", &M::RobotCam, &M::CarCam, &M::Robot, &M::Car, &M::RobotControls, M::kRobotEye},
    {"RF", &M::FlyingCam, &M::RobotCam, &M::FlyingCar, &M::Robot, &M::FlyingControls, M::kCarEye},
    {"FR", &M::RobotCam, &M::FlyingCam, &M::Robot, &M::FlyingCar, &M::RobotControls, M::kRobotEye},
    {"RD", &M::DragonCam, &M::RobotCam, &M::Dragon, &M::Robot, &M::DragonControls, M::kDragonEye},
    {"DR", &M::RobotCam, &M::DragonCam, &M::Robot, &M::Dragon, &M::RobotControls, M::kRobotEye},
}};

// The turn about the vertical axis alone of a pose: a form made from a flying car pitched down in
// flight, or from a diving dragon, stands upright facing the same way over the ground. Nose
// straight down there is no forward over the ground; the body's top points where it was heading.
glm::quat Heading(const iron::Transform& pose) {
  glm::vec3 f = pose.forward();
  f.y = 0;
  if (glm::length(f) < 1e-3f) {
    f = pose.up();
    f.y = 0;
  }
  if (glm::length(f) < 1e-3f) return glm::quat(1, 0, 0, 0);
  return iron::LookRotation(glm::normalize(f));
}

// Gives null when GetChild finds no child; BeginTransformation relies on that to detect a missing
// row or transition.
iron::GameObject* ChildObject(const iron::GameObject& parent, int index) {
  iron::Transform* child = parent.transform().GetChild(index);
  return child ? &child->gameObject() : nullptr;
}

}  // namespace

// ---- set-up and tear-down -------------------------------------------------------------------------

void ControllerSwitchManager::OnCreate() {
  // Comes first, because the SetActive call at the end needs the Robot chosen here.
  SetPlayerInit();
  // Static, so a value from an earlier scene survives; without this reset, a cooldown cut off by a
  // reload could leave missiles blocked.
  canfireMissile = true;
  TransformationHandler::OnTransformComplete.Add(this, &ControllerSwitchManager::TransformationHandler_OnTransformComplete);
  currPlayrState = PlayerStates::Robot;
  WeaponInputController::OnClicked.Add(this, &ControllerSwitchManager::WeaponInputController_OnClicked);
  Robot->SetActive(true);
}

void ControllerSwitchManager::OnDestroy() {
  // Both events are static: a reloaded scene must not reach this manager through them.
  TransformationHandler::OnTransformComplete.Remove(this, &ControllerSwitchManager::TransformationHandler_OnTransformComplete);
  WeaponInputController::OnClicked.Remove(this, &ControllerSwitchManager::WeaponInputController_OnClicked);
}

void ControllerSwitchManager::SetPlayerInit() {
  // The save is outside input: an index the scene has no form for falls back to the first.
  int k = Robot::Utils::SelectedRobotModel();
  if (k >= RobotContainer->childCount()) {
    iron::Log::Warning("saved robot ", Robot::Utils::GetSelectedRobot(), " has no model here; using robot 0");
    k = 0;
  }
  Robot = &RobotContainer->GetChild(k)->gameObject();
  // Keeps the corrected index, not the saved one, so that the transition rows match the model in
  // use.
  RobotIndex = k;
  activePlayer = &Robot->transform();

  const int j = SelectedCar();
  Car = ChildObject(*Cars, j);
  FlyingCar = ChildObject(*FlyingCarsContainer, j);
}

int ControllerSwitchManager::SelectedCar() {
  const int j = Robot::Utils::GetSelectedCar();
  // One index picks both the car and the flying car, so it must exist in both containers: with 5
  // cars and 4 flying cars, a saved 4 gives 0.
  if (j >= 0 && j < Cars->transform().childCount() && j < FlyingCarsContainer->transform().childCount()) return j;
  // Set-up and the car requests all come through here; the flag keeps a bad save from logging each
  // time.
  if (!carWarned_) iron::Log::Warning("saved car ", j, " is not among this scene's cars; using car 0");
  carWarned_ = true;
  return 0;
}

// ---- requests -------------------------------------------------------------------------------------

void ControllerSwitchManager::RobotToCar() {
  BeginTransformation(PlayerStates::Car, RC, SelectedCar(), Robot.get());
}

void ControllerSwitchManager::CarToRobot() {
  // The Robot state makes ControllerSwitch use the small lift, so the robot forms 0.7 above the
  // car.
  BeginTransformation(PlayerStates::Robot, CR, SelectedCar(), Car.get());
}

void ControllerSwitchManager::RobotToFlyingCar() {
  BeginTransformation(PlayerStates::FlyingCar, RF, SelectedCar(), Robot.get());
}

void ControllerSwitchManager::FlyingCarToRobot() {
  // The game leaves the state at FlyingCar here, so the robot is formed at flying height and
  // falls from there under its own locomotion.
  BeginTransformation(PlayerStates::FlyingCar, FR, SelectedCar(), FlyingCar.get());
}

void ControllerSwitchManager::RobotToDragon() {
  // Column 0, because the dragon transitions do not vary with the car.
  BeginTransformation(PlayerStates::Dragon, RD, 0, Robot.get());
}

void ControllerSwitchManager::DragonToRobot() {
  BeginTransformation(PlayerStates::Robot, DR, 0, Dragon.get());
}

// Finds the transition in two levels: robot 1 with car 2 uses child 2 of the group's child 1. It
// only starts the change; the rest happens when the transition object raises OnTransformComplete.
void ControllerSwitchManager::BeginTransformation(PlayerStates next, const iron::Ref<iron::GameObject>& group,
                                                  int column, iron::GameObject* leaving) {
  ResetControls();
  currPlayrState = next;
  iron::GameObject* row = ChildObject(*group, RobotIndex);
  iron::GameObject* transition = row ? ChildObject(*row, column) : nullptr;
  if (!transition) {
    iron::Log::Error("'", group->Path(), "' has no transition ", RobotIndex, "/", column, "; the form stays");
    return;
  }
  // Placed while still inactive, so the transition is already at the old form's position when it
  // appears.
  transition->transform().SetPosition(leaving->transform().position());
  // Its TransformationHandler turns it to activePlayer's orientation as it becomes active.
  transition->SetActive(true);
  // The hidden form keeps its transform, which ControllerSwitch later reads to place and turn the
  // new form.
  leaving->SetActive(false);
}

// Hides all four panels, so a caller need not know which one was showing. isswith then stays true
// until ControllerSwitch clears it.
void ControllerSwitchManager::ResetControls() {
  isswith = true;
  RobotControls->SetActive(false);
  FlyingControls->SetActive(false);
  CarControls->SetActive(false);
  DragonControls->SetActive(false);
}

// ---- completion -----------------------------------------------------------------------------------

void ControllerSwitchManager::TransformationHandler_OnTransformComplete(std::string rc) {
  OnTransformation(std::move(rc));
}

void ControllerSwitchManager::OnTransformation(std::string Rc) {
  for (const Completion& c : kCompletions) {
    if (Rc != c.code) continue;
    // The row's member pointers are resolved on this manager. For "RF" that means FlyingCam on and
    // RobotCam off, then FlyingCar in for Robot, then FlyingControls shown.
    SwitchCam((this->*c.cameraOn).get(), (this->*c.cameraOff).get());
    // Has to precede ControllerSwitch, whose event lets subscribers read it: after "RC" they are
    // told of the car with 2.656 already set.
    targeteye = c.targeteye;
    // The panel is shown only after this returns, so its controls appear once the form is in place
    // and isswith is false.
    ControllerSwitch((this->*c.act).get(), (this->*c.deact).get());
    (this->*c.panel)->SetActive(true);
    return;
  }
  // Any other code changes nothing (the player is left without a form: a scene fault).
}

void ControllerSwitchManager::ControllerSwitch(iron::GameObject* Act, iron::GameObject* Deact) {
  const glm::vec3 p = Deact->transform().position();
  float y = p.y + kFormLift;
  if (currPlayrState == PlayerStates::FlyingCar) y = kFlyingCarHeight;
  else if (currPlayrState == PlayerStates::Car) y = p.y + kCarLift;
  Act->transform().SetPosition({p.x, y, p.z});
  Act->transform().SetRotation(Heading(Deact->transform()));
  Act->SetActive(true);
  Deact->SetActive(false);
  activePlayer = &Act->transform();
  // Subscribers see the new activePlayer and targeteye while isswith is still true.
  if (OnChangePlayer.Count() > 0) OnChangePlayer.Raise();
  isswith = false;
}

// The new rig comes on before the old one goes off, so there is no moment with both off.
void ControllerSwitchManager::SwitchCam(iron::GameObject* ActCam, iron::GameObject* DeActCam) {
  ActCam->SetActive(true);
  DeActCam->SetActive(false);
}

// ---- health and messages --------------------------------------------------------------------------

void ControllerSwitchManager::Onhit() {
  // Tests the health left before this hit: the hit that uses up the last of it still counts as
  // damage, and the next one raises PlayerFailed.
  if (healthValue > 0) {
    // A hit during the sound does not restart it, so rapid hits do not cut it short.
    if (audioSource && !audioSource->isPlaying()) audioSource->Play();
    // At 0.005 a hit, full health lasts about 200 hits.
    healthValue -= kHitDamage;
    if (HealthChanged.Count() > 0) HealthChanged.Raise(healthValue);
    hurtAnimation->SetActive(true);
    healthBar->SetFillAmount(healthValue);
    // The delayed call goes by name, so this string must match an operation registered below.
    Invoke("HideHurtbar", kHurtOverlaySeconds);
  } else {
    // Health stays as it is here, so further hits raise the event again; subscribers must cope
    // with repeats.
    if (PlayerFailed.Count() > 0) PlayerFailed.Raise();
  }
}

void ControllerSwitchManager::HideHurtbar() { hurtAnimation->SetActive(false); }

void ControllerSwitchManager::ShowPopUp(std::string message) {
  // The text goes in before the panel is shown, so it does not open with the previous message.
  popuptext->SetText(std::move(message));
  popup->SetActive(true);
  Invoke("HidePopup", kPopupSeconds);
}

void ControllerSwitchManager::HidePopup() { popup->SetActive(false); }

// ---- missile cooldown ------------------------------------------------------------------

void ControllerSwitchManager::WeaponInputController_OnClicked() { StartRoutine(MissileEnableTimer()); }

// Counts down only if canfireMissile is already false when the routine starts; otherwise it goes
// straight to the completion part. From 10 to 1 the wait is about 9 seconds: at 0.5 s a frame, 18
// steps, with labels 9, 9, 8, 8 and so on.
iron::Routine ControllerSwitchManager::MissileEnableTimer() {
  // One step per frame; the first step runs at once (StartRoutine runs up to the first wait).
  while (!canfireMissile && missileTimer > kMissileTimerEnd) {
    missileTimer -= iron::Time::deltaTime();
    // Whole seconds left, truncated; the step that takes the timer below 1 still reads 1, so the
    // countdown never flashes a 0 before it clears.
    const std::string label = std::to_string(std::max(1, static_cast<int>(missileTimer)));
    for (const auto& text : missileCountdown)
      if (text) text->SetText(label);
    // A panel shown during the cooldown enables its button on activation; this keeps them off.
    DisableMissileSystem(false);
    co_await iron::NextFrame();
  }
  // Timer, flag and buttons are all restored before the event, so its subscribers find missiles
  // ready and the next cooldown starts from 10.
  missileTimer = kMissileTimerStart;
  canfireMissile = true;
  DisableMissileSystem(true);
  if (OnmissileTimercompletion.Count() > 0) {
    OnmissileTimercompletion.Raise();
    for (const auto& text : missileCountdown)
      if (text) text->SetText("");
  }
}

void ControllerSwitchManager::DisableMissileSystem(bool value) {
  for (const auto& button : missilebtn)
    if (button) button->SetInteractable(value);
}

// ---- TransformationHandler ------------------------------------------------------------------------

void TransformationHandler::OnEnable() {
  if (!transformationHandler || !transformationHandler->activePlayer) return;
  player = transformationHandler->activePlayer;
  transform().SetRotation(Heading(*player));
}

void TransformationHandler::OnComplete(std::string RC) {
  // Raised before the object hides itself: the manager puts the new form in place during this
  // call, so the view is not left empty between the two.
  if (OnTransformComplete.Count() > 0) OnTransformComplete.Raise(RC);
  gameObject().SetActive(false);
}

// ---- reflection -----------------------------------------------------------------------------------

IRON_REGISTER(ControllerSwitchManager) {
  t.Field<&M::currPlayrState>("currPlayrState");
  t.Field<&M::Car>("Car");
  t.Field<&M::Robot>("Robot");
  // The one form marked Required, because the scene supplies it; SetPlayerInit fills Robot, Car
  // and FlyingCar.
  t.Field<&M::Dragon>("Dragon").Required();
  t.Field<&M::FlyingCar>("FlyingCar");
  t.Field<&M::CarCam>("CarCam").Required();
  t.Field<&M::RobotCam>("RobotCam").Required();
  t.Field<&M::FlyingCam>("FlyingCam").Required();
  t.Field<&M::DragonCam>("DragonCam").Required();
  t.Field<&M::RobotControls>("RobotControls").Required();
  t.Field<&M::CarControls>("CarControls").Required();
  t.Field<&M::FlyingControls>("FlyingControls").Required();
  t.Field<&M::DragonControls>("DragonControls").Required();
  t.Field<&M::RobotContainer>("RobotContainer").Required();
  t.Field<&M::Cars>("Cars").Required();
  t.Field<&M::FlyingCarsContainer>("FlyingCarsContainer").Required();
  t.Field<&M::RC>("RC").Required();
  t.Field<&M::CR>("CR").Required();
  t.Field<&M::RF>("RF").Required();
  t.Field<&M::RD>("RD").Required();
  t.Field<&M::FR>("FR").Required();
  t.Field<&M::DR>("DR").Required();
  t.Field<&M::activePlayer>("activePlayer");
  t.Field<&M::healthBar>("healthBar").Required();
  t.Field<&M::healthValue>("healthValue");
  t.Field<&M::targeteye>("targeteye");
  t.Field<&M::isswith>("isswith");
  t.Field<&M::RobotIndex>("RobotIndex");
  t.Field<&M::missileTimer>("missileTimer");
  // Not Required: Onhit checks it and works without a sound.
  t.Field<&M::audioSource>("audioSource");
  t.Field<&M::hurtAnimation>("hurtAnimation").Required();
  t.Field<&M::popup>("popup").Required();
  t.Field<&M::popuptext>("popuptext").Required();
  t.Field<&M::missileCountdown>("missileCountdown");
  t.Field<&M::missilebtn>("missilebtn");

  // Operations are reached by their string, from messages and delayed calls, so renaming a method
  // must leave its string alone.
  t.Op<&M::RobotToCar>("RobotToCar");
  t.Op<&M::CarToRobot>("CarToRobot");
  t.Op<&M::RobotToFlyingCar>("RobotToFlyingCar");
  t.Op<&M::FlyingCarToRobot>("FlyingCarToRobot");
  t.Op<&M::RobotToDragon>("RobotToDragon");
  t.Op<&M::DragonToRobot>("DragonToRobot");
  t.Op<&M::SetPlayerInit>("SetPlayerInit");
  t.Op<&M::TransformationHandler_OnTransformComplete>("TransformationHandler_OnTransformComplete");
  t.Op<&M::OnTransformation>("OnTransformation");
  t.Op<&M::ResetControls>("ResetControls");
  t.Op<&M::Onhit>("Onhit");
  t.Op<&M::HideHurtbar>("HideHurtbar");
  t.Op<&M::ShowPopUp>("ShowPopUp");
  t.Op<&M::HidePopup>("HidePopup");
  t.Op<&M::HidePopup>("HidePopUp");  // the same delayed call under the spelling some data uses
  t.Op<&M::WeaponInputController_OnClicked>("WeaponInputController_OnClicked");
  t.Op<&M::DisableMissileSystem>("DisableMissileSystem");
}

IRON_REGISTER(TransformationHandler) {
  t.Field<&TransformationHandler::player>("player");
  // Not Required: without a manager, OnEnable leaves the object's own rotation as it is.
  t.Field<&TransformationHandler::transformationHandler>("transformationHandler");
  t.Op<&TransformationHandler::OnComplete>("OnComplete");
}

}  // namespace Robot

#include "game/player/weapon_input_controller.h"

#include "engine/ui/event_system.h"
#include "game/frontend/audio_manager.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/launcher.h"

namespace Robot {

void WeaponInputController::OnStart() {
  ControllerSwitchManager::OnmissileTimercompletion.Add(
      this, &WeaponInputController::ControllerSwitchManager_OnmissileTimercompletion);
}

void WeaponInputController::OnDestroy() {
  // The event is static: a reloaded scene must not reach this control through it.
  ControllerSwitchManager::OnmissileTimercompletion.Remove(
      this, &WeaponInputController::ControllerSwitchManager_OnmissileTimercompletion);
}

void WeaponInputController::OnEnable() {
  // A panel shown during the cooldown comes up with its missile button already off.
  if (missileButon) missileButon->SetInteractable(ControllerSwitchManager::canfireMissile);
}

void WeaponInputController::ControllerSwitchManager_OnmissileTimercompletion() {
  if (missileButon) missileButon->SetInteractable(true);
}

void WeaponInputController::OnUpdate() {
  if (!isFire) return;
  for (const auto& w : weapon) {
    if (!w) continue;
    // Only the weapons of the form that is out now: a form's weapons sit under its object.
    iron::Transform* holder = w->transform().parent();
    if (holder && holder->gameObject().activeInHierarchy()) w->Launch();
  }
}

void WeaponInputController::OnFirePressed() {
  if (ismissletype) {
    if (!ControllerSwitchManager::canfireMissile) return;
    if (AudioManager::instance) AudioManager::instance->Missileing();
  }
  isFire = true;
}

void WeaponInputController::OnFireRelse() { isFire = false; }

void WeaponInputController::OnMissileFire() {
  if (!ControllerSwitchManager::canfireMissile) return;
  // The button just clicked: several panels' missile buttons may share one controller.
  iron::GameObject* selected = iron::ui::EventSystem::currentSelectedGameObject();
  missileButon = selected ? selected->GetComponent<iron::ui::Button>() : nullptr;
  ControllerSwitchManager::canfireMissile = false;
  if (missileButon) missileButon->SetInteractable(false);
  if (OnClicked.Count() > 0) OnClicked.Raise();
}

IRON_REGISTER(WeaponInputController) {
  t.Field<&WeaponInputController::weapon>("weapon");
  t.Field<&WeaponInputController::isFire>("isFire");
  t.Field<&WeaponInputController::missileButon>("missileButon");
  t.Field<&WeaponInputController::ismissletype>("ismissletype");
  t.Op<&WeaponInputController::OnFirePressed>("OnFirePressed");
  t.Op<&WeaponInputController::OnFireRelse>("OnFireRelse");
  t.Op<&WeaponInputController::OnMissileFire>("OnMissileFire");
  t.Op<&WeaponInputController::ControllerSwitchManager_OnmissileTimercompletion>(
      "ControllerSwitchManager_OnmissileTimercompletion");
}

}  // namespace Robot

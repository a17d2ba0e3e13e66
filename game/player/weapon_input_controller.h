// game/player/weapon_input_controller.h — WeaponInputController, the game's side of the weapon
// system: one on every fire and missile control.
//
// While its control is held it launches, once per frame, every listed weapon whose form is
// active (the weapon's parent object is active in the hierarchy), so one control may list the
// weapons of several forms; each launcher's own fire interval sets the real rate of fire. A
// missile control (`ismissletype`) obeys the shared cooldown: a click spends the missile, makes
// its button non-interactable and raises OnClicked, on which the form manager
// (ControllerSwitchManager, game/player/controller_switch_manager.h) runs the cooldown and at its
// end raises OnmissileTimercompletion, which gives the button back.
//
// Goes in: press / release / click of its control (OnFirePressed, OnFireRelse, OnMissileFire),
// OnmissileTimercompletion. Comes out: weapons::Weapon::Launch calls, the audio manager's
// Missileing, OnClicked, the interactable flag of `missileButon`.
// Depends on engine/core, engine/ui, kits/weapons, game/frontend (the audio manager's instance)
// and the form manager's static cooldown members.
#pragma once

#include <vector>

#include "engine/core/event.h"
#include "engine/core/world.h"
#include "engine/ui/controls.h"

namespace weapons {
class Weapon;
}

namespace Robot {

class WeaponInputController : public iron::Component {
  IRON_COMPONENT(WeaponInputController)

 public:
  // ---- Fields, in the game's declared order ---------------------------------------------------
  std::vector<iron::Ref<weapons::Weapon>> weapon;  // scene: the weapons this control fires
  bool isFire = false;                             // the control is held
  // Scene: the missile button this control manages; replaced by the button actually clicked.
  iron::Ref<iron::ui::Button> missileButon;
  static inline iron::Event<> OnClicked;  // a missile has been fired: the cooldown must start
  bool ismissletype = false;              // scene: this control fires missiles

  // ---- Operations (bound to the control's press, release and click) -----------------------------
  void OnFirePressed();  // starts firing; a missile control only when canfireMissile
  void OnFireRelse();    // isFire := false
  void OnMissileFire();  // spends the missile and starts the shared cooldown
  void ControllerSwitchManager_OnmissileTimercompletion();  // missileButon interactable again

  // ---- Life cycle -------------------------------------------------------------------------------
  void OnStart() override;    // subscribes to OnmissileTimercompletion
  void OnEnable() override;   // missileButon interactable := canfireMissile
  void OnUpdate() override;   // launches while held
  void OnDestroy() override;  // unsubscribes from OnmissileTimercompletion
};

}  // namespace Robot

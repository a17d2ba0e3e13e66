// kits/weapons/hold_fire.h — weapons::HoldFire, the standing order for the enemies' guns to stay
// silent. The game gives it once its level is over, lost or won, and takes it back at the next
// level start; while it holds, no enemy gun shoots (the soldiers' SoldierWeapon, the machines'
// guns), so no shot is seen or heard and no hit reaches the player's wreck. The player's own
// weapons (Launcher) do not ask. Main game thread only. Depends on nothing.
#pragma once

namespace weapons {

class HoldFire {
 public:
  HoldFire() = delete;
  static bool active() { return active_; }
  static void Set(bool on) { active_ = on; }

 private:
  static inline bool active_ = false;
};

}  // namespace weapons

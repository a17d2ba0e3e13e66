// game/frontend/stored_skins.h — Robot::StoredSkins, the hangar's choices worn in the game scene.
//
// The shared materials start from the library's first skins at every program start, and the game
// scene can be reached without the menu (`--level N`): so the scene itself puts on, at its start
// step, the chosen robot's skin (on its model's shared material, the other model's first skin on
// the other, as the hangar does) and the chosen dragon's material on the dragon form and on every
// object that shows it (its transitions). The lists come from the hangar's tables
// (scripts/make_menu_scenes.py writes them into the template "hangar_choices").
//
// A saved choice outside the lists is one warning; the first entry is worn instead. Main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/world.h"

namespace Robot {

// Puts robot r's skin texture on the shared material of its parity (even: `swat`, odd: `nypd`).
// False when r has no skin in `skins` or the texture cannot be made; nothing changes then.
bool WearRobotSkin(const std::vector<std::string>& skins, int32_t r, std::string_view swat, std::string_view nypd);

class StoredSkins : public iron::Component {
  IRON_COMPONENT(StoredSkins)

 public:
  std::string Swat = "Swat";               // shared material of the even robots
  std::string nypd = "nypd";               // shared material of the odd robots
  std::vector<std::string> robotTextures;  // one skin texture per hangar robot
  std::vector<iron::Ref<iron::GameObject>> dragonForms;  // the dragon and what shows it
  std::string dragonMaterial = "dragon_scales";          // what the dragon model is made in
  std::vector<std::string> dragonMaterials;              // one per hangar dragon

  void OnStart() override;

  // The choices again (after the save changed under a running scene, in tests).
  void Apply();
};

}  // namespace Robot

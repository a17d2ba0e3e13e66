// game/frontend/level_picker.h — the minimal main menu until the full front end arrives: shows
// the gold balance and each level's stars, and starts the chosen level.
#pragma once

#include "engine/core/world.h"
#include "engine/ui/graphics.h"

namespace Robot {

class LevelPicker : public iron::Component {
  IRON_COMPONENT(LevelPicker)

 public:
  iron::Ref<iron::GameObject> levelButtons;  // its children are the buttons of levels 1, 2, ...
  iron::Ref<iron::ui::Text> goldLabel;
  std::string gameScene = "GamePlay";

  void OnStart() override;       // game time back to normal, labels filled
  void PickLevel(int level);     // stores the level to play and loads the game scene
  void QuitBtnHandler();
};

}  // namespace Robot

// game/frontend/menu_widgets.h — small pieces the menus and the game scene's panels share:
//   ClickSound  the click of a control, played on the audio manager's surviving instance;
//   Panel       shows and hides its own object from a control's listener list;
//   Turntable   turns its object about the world's up axis (the hangar's stage);
//   MenuCamera  glides the main menu's camera between its two views (menu, hangar);
//   MaterialSkin  gives the model under its object another look: the parts of one material take
//               a material of its own (the hangar's dragons, the enemy flying robots).
// Main thread only.
#pragma once

#include "engine/core/world.h"

namespace Robot {

// Controls bind their click sound here instead of to a scene's own audio manager object: a scene
// loaded again holds a second audio manager that removes itself, and a control bound to that copy
// would fall silent. This reaches `AudioManager::instance`, whichever scene made it.
class ClickSound : public iron::Component {
  IRON_COMPONENT(ClickSound)

 public:
  void BtnClicked();  // the click, when an audio manager lives; nothing otherwise
};

class Panel : public iron::Component {
  IRON_COMPONENT(Panel)

 public:
  void Show();
  void Hide();
};

class Turntable : public iron::Component {
  IRON_COMPONENT(Turntable)

 public:
  float degreesPerSecond = 24;  // [deg/s] of game time; negative turns the other way
  void OnUpdate() override;
};

// The camera of its own object takes the menu view while `menuPanel` is shown, the hangar view
// otherwise, gliding between them on real time (it moves while the game clock is paused too).
class MenuCamera : public iron::Component {
  IRON_COMPONENT(MenuCamera)

 public:
  iron::Ref<iron::GameObject> menuPanel;
  glm::vec3 menuPosition{0, 0, 0};     // [m]
  glm::vec3 menuRotation{0, 0, 0};     // [deg] pitch, yaw, roll
  glm::vec3 hangarPosition{0, 0, 0};   // [m]
  glm::vec3 hangarRotation{0, 0, 0};   // [deg]
  float sharpness = 6;                 // [1/s] how fast it closes on the view (> 0)

  void OnStart() override;  // starts in the view of the moment
  void OnUpdate() override;

 private:
  void Target(glm::vec3* position, glm::quat* rotation) const;
};

// Swaps `replace` for `material` on every renderer under this object at the start step (after
// the model was built). `material` is made from `texture` (a texture name or recipe) the first
// time it is asked for.
class MaterialSkin : public iron::Component {
  IRON_COMPONENT(MaterialSkin)

 public:
  std::string replace;
  std::string material;
  std::string texture;
  glm::vec2 tiling{1.2f, 1.2f};  // [repeats per m]
  float smoothness = 0.3f;       // [0..1]

  void OnStart() override;
};

}  // namespace Robot

// game/player/hud_feedback.h — HudFeedback: what the HUD tells the player of the fight.
//
// The armour as a number on its bar ("ARMOUR 87"), kept with every hit the form manager takes;
// a short mark on the crosshair when one of the player's shots or missiles lands on an enemy:
// `hitMarker` for a hit, the larger `killMarker` for the strike that finished it; and, for a shot
// that reaches the player, an arc at the edge of the screen on the shooter's side as the view
// sees it (ahead: top, right, behind: bottom, left), so the player knows where to turn.
//
// Goes in: the form manager's HealthChanged and activePlayer, weapons::Projectile::Struck,
// weapons::IncomingFire, the main camera. Comes out: the armour label's text, the markers' and
// the arcs' active flags.
// Sits on the HUD. Depends on engine/core, engine/ui, kits/weapons and the form manager.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "engine/core/world.h"

namespace iron::ui {
class Text;
}  // namespace iron::ui

namespace weapons {
struct Strike;
}  // namespace weapons

namespace Robot {

class ControllerSwitchManager;

class HudFeedback : public iron::Component {
  IRON_COMPONENT(HudFeedback)

 public:
  iron::Ref<ControllerSwitchManager> manager;  // scene: the form manager (required)
  iron::Ref<iron::ui::Text> armourText;        // scene: the label on the armour bar; may be unset
  std::string armourCaption = "ARMOUR";        // written before the number
  iron::Ref<iron::GameObject> hitMarker;       // scene: shown a moment for each hit; may be unset
  iron::Ref<iron::GameObject> killMarker;      // scene: shown a moment for a kill; may be unset
  float hitSeconds = 0.12f;                    // [s game] how long the hit mark shows
  float killSeconds = 0.4f;                    // [s game] how long the kill mark shows
  int32_t hits = 0;                            // the player's strikes on enemies so far
  int32_t kills = 0;                           // of which finished their enemy
  // The damage arcs, each shown `arcSeconds` after a shot from its side; any may be unset.
  iron::Ref<iron::GameObject> arcTop, arcRight, arcBottom, arcLeft;
  float arcSeconds = 0.8f;                     // [s game]
  int32_t lastArcSide = -1;                    // 0 top, 1 right, 2 bottom, 3 left; -1 none yet

  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void ShowArmour(float health);  // [0..1]
  void OnStruck(const weapons::Strike& strike);
  void OnIncomingFire(const glm::vec3& from);
  iron::GameObject* Arc(int side) const;
  bool subscribed_ = false;
  float hitLeft_ = 0, killLeft_ = 0;  // [s game] the markers' time still to show
  float arcLeft_[4] = {0, 0, 0, 0};   // [s game] each arc's time still to show
};

}  // namespace Robot

// game/player/aim_assist.h — AimAssist: where the active form's shots go, shown by a crosshair,
// and the pull of those shots onto an enemy near it.
//
// Every late frame it takes the guns and missile racks of the body the player controls
// (ControllerSwitchManager::activePlayer), looks along each gun's own line for the enemy nearest
// to it that the player could be meaning: within `range`, within `coneDegrees` of the line (the
// flying car and the dragon also anything below them on their heading, down to `downDegrees`,
// since they fly above their targets), and in clear line of sight from the muzzle, never through
// a building. A found enemy is locked: the muzzles turn onto the middle of its collider (by
// `strength`, 0 none .. 1 fully), so the next shots and missiles go there, and the crosshair
// moves onto it and takes its lock colour. With nothing found the muzzles keep the form's own
// line and the crosshair marks where that line meets a wall, the street or a body (or its end at
// `range`): where the shots would land.
//
// Goes in: activePlayer and currPlayrState, the enemies' colliders (tag "Enemy"), the physics
// world, the main camera, the player's "aim assist" setting (read when enabled). Comes out: the
// muzzles' orientation, the crosshair's place and colour, `locked`.
// Sits on the form manager's object. Depends on engine/core, engine/physics, engine/render (the
// main camera), engine/ui (the crosshair), kits/weapons (launchers), game/progress (the setting).
#pragma once

#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/world.h"

namespace iron {
class Collider;
namespace ui {
class Image;
class RectTransform;
}  // namespace ui
}  // namespace iron

namespace weapons {
class Launcher;
}

namespace Robot {

class ControllerSwitchManager;

class AimAssist : public iron::Component {
  IRON_COMPONENT(AimAssist)

 public:
  // ---- Tuning ---------------------------------------------------------------------------------------
  bool assist = true;          // the player's setting; off: the crosshair only shows the line
  float strength = 1.0f;       // [0..1] how far a locked shot turns from the line onto the target
  float coneDegrees = 6.0f;    // [deg] half-angle round a gun's line in which an enemy is locked
  float downDegrees = 70.0f;   // [deg] flying forms: how steeply below their heading they lock on
  float range = 70.0f;         // [m] farthest lock, and where the free crosshair sits
  // ---- Scene ----------------------------------------------------------------------------------------
  iron::Ref<ControllerSwitchManager> manager;  // the form manager (found on this object if unset)
  iron::Ref<iron::ui::RectTransform> crosshair;  // the HUD's crosshair; unset: none drawn
  iron::Ref<iron::ui::Image> crosshairImage;     // its image, coloured by the lock
  iron::Color freeColor{1, 1, 1, 0.85f};
  iron::Color lockColor{1, 0.25f, 0.2f, 1};
  // ---- State ----------------------------------------------------------------------------------------
  bool locked = false;             // an enemy is locked this frame
  iron::Ref<iron::GameObject> target;  // the locked enemy's object

  void OnCreate() override;
  void OnEnable() override;
  void OnLateUpdate() override;

 private:
  struct Gun {
    iron::Ref<weapons::Launcher> launcher;
    iron::Ref<iron::Transform> muzzle;
    glm::quat rest{1, 0, 0, 0};  // the muzzle's own local orientation: the form's line
  };
  void CollectGuns(iron::GameObject& body);
  bool FindTarget(const glm::vec3& from, const glm::vec3& line, bool flying, glm::vec3* aimAt,
                  iron::GameObject** found);
  void PlaceCrosshair(const glm::vec3& world);

  iron::GameObject* body_ = nullptr;  // the body the guns were collected from
  std::vector<Gun> guns_;
  // Every muzzle met so far and its rest orientation (forms are kept for the whole scene).
  std::vector<std::pair<iron::Transform*, glm::quat>> rests_;
  std::vector<iron::Collider*> overlap_;  // kept between frames: no allocation once grown
  std::vector<iron::Collider*> enemies_;  // this frame's enemy colliders near the body
};

}  // namespace Robot

// game/player/camera_wall_guard.h — CameraWallGuard: keeps an orbit camera out of walls.
//
// On the camera object of a rig (its parent is the pivot the camera orbits). Each late frame it
// sweeps a small sphere from the pivot toward the camera's own place; when a building, a car
// or anything solid lies in between, the camera comes in to just short of it at once, and
// eases back out once the way is clear. Only the camera's distance along its line changes.
//
// Goes in: the pivot's pose, the physics world. Comes out: the camera's local position.
// Depends on engine/core and engine/physics.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/world.h"

namespace Robot {

class CameraWallGuard : public iron::Component {
  IRON_COMPONENT(CameraWallGuard)

 public:
  float radius = 0.35f;       // [m] of the swept sphere (the camera's near plane and a margin)
  float margin = 0.2f;        // [m] kept between the camera and what it met
  float minDistance = 1.5f;   // [m] never closer to the pivot than this
  float returnSpeed = 4.0f;   // [1/s] easing back out when the way is clear

  void OnStart() override;     // takes the camera's place in the rig as its rest place
  void OnLateUpdate() override;

  float distance() const { return distance_; }  // [m] from the pivot now

 private:
  glm::vec3 rest_{0};     // the camera's local position as set in the scene
  float restLength_ = 0;  // [m] its distance from the pivot
  float distance_ = 0;    // [m] current distance
};

}  // namespace Robot

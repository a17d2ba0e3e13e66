// game/player/camera_wall_guard.cpp — see camera_wall_guard.h.
#include "game/player/camera_wall_guard.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics.h"

namespace Robot {

void CameraWallGuard::OnStart() {
  rest_ = transform().localPosition();
  restLength_ = glm::length(rest_);
  distance_ = restLength_;
}

void CameraWallGuard::OnLateUpdate() {
  iron::Transform* pivot = transform().parent();
  if (!pivot || restLength_ <= minDistance) return;
  const glm::vec3 from = pivot->position();
  const glm::vec3 along = pivot->TransformDirection(rest_ / restLength_);
  iron::RaycastHit hit;
  float wanted = restLength_;
  // Sphere casts skip what they start in: the robot the pivot sits on never pulls the camera in.
  if (iron::Physics::SphereCast(from, radius, along, &hit, restLength_, iron::kDefaultRaycastLayers,
                                iron::QueryTriggers::Ignore))
    wanted = std::max(minDistance, hit.distance - margin);
  if (wanted < distance_) {
    distance_ = wanted;  // in at once: never a frame inside a wall
  } else {
    const float dt = iron::Time::unscaledDeltaTime();
    distance_ += (wanted - distance_) * std::clamp(returnSpeed * dt, 0.0f, 1.0f);
  }
  transform().SetLocalPosition(rest_ * (distance_ / restLength_));
}

IRON_REGISTER(CameraWallGuard) {
  t.Field<&CameraWallGuard::radius>("radius");
  t.Field<&CameraWallGuard::margin>("margin");
  t.Field<&CameraWallGuard::minDistance>("minDistance");
  t.Field<&CameraWallGuard::returnSpeed>("returnSpeed");
}

}  // namespace Robot

// kits/vehicles/car_camera.h — CarCamera, the chase rig of a car: behind and above it, looking
// ahead into turns, kept out of walls, widening its view with speed.
//
// Put it on the camera's object. It follows `target`, or, when that is unset or inactive, the
// first active entry of `targets` (so one rig serves a garage of cars of which one is out).
// Each late frame step (after the car has moved), in order:
//   1. heading: eases its yaw toward the car's direction of travel at yawSharpness (the car's
//      nose when it is slow or backing up), so in a turn the car swings out to the side of the
//      view and the view turns after it;
//   2. position: `distance` behind along that yaw and `height` above the car, eased at
//      followSharpness;
//   3. walls: a ray from `pivotHeight` above the car toward that spot; a static collider in
//      between brings the camera in front of it by wallMargin (never nearer than minDistance);
//      moving bodies (other cars) do not push the camera;
//   4. aim: looks at a point lookHeight above the car and lookAhead metres ahead of its nose,
//      which, with the lagging yaw, looks into the turn;
//   5. view: fieldOfView of the Camera on the same object eases from baseFieldOfView at rest
//      toward maxFieldOfView at fullFovSpeed.
// A change of target, and becoming active, put the camera straight at its place (no sweep
// across the city). Cost: one all-hits ray per frame; allocation-free once its hit list has
// grown. Depends on engine/core, engine/physics, engine/render.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/physics/physics.h"

namespace iron {
class Camera;
}

namespace vehicles {

class CarCamera : public iron::Component {
  IRON_COMPONENT(CarCamera)

 public:
  iron::Ref<iron::Transform> target;                // followed while set and active
  std::vector<iron::Ref<iron::Transform>> targets;  // else the first active of these

  float distance = 7.5f;          // [m] behind the car
  float height = 2.6f;            // [m] above the car's origin
  float pivotHeight = 1.4f;       // [m] the wall ray starts this far above the car's origin
  float lookHeight = 1.1f;        // [m] aim point above the car's origin
  float lookAhead = 4.0f;         // [m] aim point ahead of the car's nose
  float followSharpness = 8.0f;   // [1/s] position easing (0: rigid)
  float yawSharpness = 3.5f;      // [1/s] heading easing (0: rigid)
  float travelSpeed = 3.0f;       // [m/s] faster than this, the heading follows the motion
  float wallMargin = 0.35f;       // [m] kept between the camera and a wall
  float minDistance = 1.5f;       // [m] the wall never brings it nearer than this
  iron::LayerMask wallLayers = iron::kDefaultRaycastLayers;
  float baseFieldOfView = 58.0f;  // [deg] at rest
  float maxFieldOfView = 70.0f;   // [deg] at fullFovSpeed and above
  float fullFovSpeed = 28.0f;     // [m/s]
  float fovSharpness = 3.0f;      // [1/s]

  // Read-outs.
  float followedSpeed = 0;     // [m/s] of the followed car
  bool wallBlocked = false;    // a wall brought the camera in this frame

  iron::Transform* Followed() const;
  void Snap();  // operation "Snap": straight to the follow pose

  void OnEnable() override;
  void OnLateUpdate() override;

 private:
  void Place(float dt, bool snap);
  glm::vec3 KeepOutOfWalls(const glm::vec3& pivot, const glm::vec3& wanted);

  std::vector<iron::RaycastHit> hits_;
  iron::Transform* last_ = nullptr;
  glm::vec3 lastPosition_{0.0f};
  float yaw_ = 0;  // [deg]
};

}  // namespace vehicles

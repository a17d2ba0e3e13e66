// game/player/drone_camera.h — DroneCamera, the flying car's camera: the drone-flight camera of
// kits/droneflight, set on the flying car the player chose.
//
// Creation: the drone-flight camera's creation step, then it follows the object of
// flyingCars[j], j = the selected car index of the progress store. Every physics step: the view
// positioning (cockpit or chase view) and the zoom step; every frame: the drone-pick step. All
// three are the kit camera's own; DroneCamera adds nothing else.
//
// A selected car index outside flyingCars (a damaged or edited save) follows flyingCars[0] and
// says so in the log, rather than reading past the array.
#pragma once

#include <vector>

#include "engine/core/ref.h"
#include "engine/core/transform.h"
#include "kits/droneflight/drone_flight_camera.h"

namespace Robot {

class DroneCamera : public droneflight::DroneFlightCamera {
  IRON_COMPONENT(DroneCamera)

 public:
  std::vector<iron::Ref<iron::Transform>> flyingCars;  // scene: the flying car of each car index

  void OnCreate() override;
};

}  // namespace Robot

// kits/droneflight/drone_flight_camera.h — DroneFlightCamera, the camera of a set of drones:
// follows one of them from behind (third person) or from its cockpit (first person).
//
// The steps:
//   creation (OnCreate)        CreationStep(): the zoom starts at `distance` and, when no drone
//                              is set, the camera follows the first active one of `drones`.
//                              Subclasses that choose the drone themselves run it first, then
//                              SetTarget().
//   physics step               PositionView() (the view of `firstPerson`), then ZoomStep().
//   frame step                 PickStep(): key Tab (or operation "NextDrone") moves to the next
//                              active drone of `drones`; a followed drone that went inactive
//                              gives way to an active one; key V (or "SwitchView") flips the view.
// Zoom: held virtual buttons `zoomInButton` / `zoomOutButton`, keys Z / X.
// The third-person view keeps out of walls: a ray from the drone to the wanted camera position
// pulls the camera in front of what it hits. The first placement after the rig or its drone is
// switched on jumps straight there (no sweep through the city from where it was left).
// Depends on engine/core, engine/physics, engine/input and the Drone.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "kits/droneflight/drone.h"

namespace droneflight {

class DroneFlightCamera : public iron::Component {
  IRON_COMPONENT(DroneFlightCamera)

 public:
  // ---- Tuning ------------------------------------------------------------------------------
  float distance = 13.0f;         // [m] behind the drone in third person (the zoom moves it)
  float minDistance = 6.0f;       // [m]
  float maxDistance = 32.0f;      // [m]
  float height = 4.5f;            // [m] above the drone, at distance 13 (scales with the zoom)
  float lookHeight = 1.0f;        // [m] aim point above the drone's origin
  float followRate = 8.0f;        // [1/s] how fast the third-person view catches up
  float zoomSpeed = 14.0f;        // [m/s] change of the wanted distance while a zoom is held
  float zoomRate = 6.0f;          // [1/s] how fast the distance follows the wanted one
  float wallMargin = 0.6f;        // [m] kept between the camera and a wall behind the drone
  glm::vec3 cockpit{0.0f, 1.4f, 0.4f};  // [m] first-person eye, in the drone's own axes
  std::string zoomInButton = "ZoomIn";
  std::string zoomOutButton = "ZoomOut";

  // ---- State -------------------------------------------------------------------------------
  iron::Ref<Drone> drone;                // the drone followed
  std::vector<iron::Ref<Drone>> drones;  // the drones the pick step chooses among
  bool firstPerson = false;              // cockpit view (true) or chase view
  float wantedDistance = 13.0f;          // [m] where the zoom is heading

  void SetTarget(iron::GameObject* object);  // follows the Drone on `object` (none: stops)
  void SwitchView();  // operation "SwitchView"
  void NextDrone();   // operation "NextDrone"
  void ZoomIn();      // operation "ZoomIn": one step of 2 m closer
  void ZoomOut();     // operation "ZoomOut": one step of 2 m farther

  void OnCreate() override;
  void OnEnable() override;
  void OnFixedUpdate() override;
  void OnUpdate() override;

 protected:
  void CreationStep();
  void PositionView();
  void ZoomStep();
  void PickStep();

 private:
  void Place(bool snap);
  bool snap_ = true;
  iron::GameObject* lastTarget_ = nullptr;
};

}  // namespace droneflight

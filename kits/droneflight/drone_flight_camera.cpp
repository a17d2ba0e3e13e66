// kits/droneflight/drone_flight_camera.cpp — see drone_flight_camera.h.
#include "kits/droneflight/drone_flight_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"

namespace droneflight {
namespace {
constexpr float kZoomStep = 2.0f;           // [m] one press of an on-screen zoom control
constexpr float kHeightAtDistance = 13.0f;  // [m] the distance at which `height` holds as set

// True for a set reference whose object is active in the hierarchy; it says nothing about being
// off the ground.
bool Flying(const iron::Ref<Drone>& d) { return d && d->gameObject().activeInHierarchy(); }
}  // namespace

IRON_REGISTER(DroneFlightCamera) {
  t.Field<&DroneFlightCamera::distance>("distance");
  t.Field<&DroneFlightCamera::minDistance>("minDistance");
  t.Field<&DroneFlightCamera::maxDistance>("maxDistance");
  t.Field<&DroneFlightCamera::height>("height");
  t.Field<&DroneFlightCamera::lookHeight>("lookHeight");
  t.Field<&DroneFlightCamera::followRate>("followRate");
  t.Field<&DroneFlightCamera::zoomSpeed>("zoomSpeed");
  t.Field<&DroneFlightCamera::zoomRate>("zoomRate");
  t.Field<&DroneFlightCamera::wallMargin>("wallMargin");
  t.Field<&DroneFlightCamera::cockpit>("cockpit");
  t.Field<&DroneFlightCamera::zoomInButton>("zoomInButton");
  t.Field<&DroneFlightCamera::zoomOutButton>("zoomOutButton");
  t.Field<&DroneFlightCamera::drone>("drone");
  t.Field<&DroneFlightCamera::drones>("drones");
  t.Field<&DroneFlightCamera::firstPerson>("firstPerson");
  t.Field<&DroneFlightCamera::wantedDistance>("wantedDistance");
  t.Op<&DroneFlightCamera::SwitchView>("SwitchView");
  t.Op<&DroneFlightCamera::NextDrone>("NextDrone");
  t.Op<&DroneFlightCamera::ZoomIn>("ZoomIn");
  t.Op<&DroneFlightCamera::ZoomOut>("ZoomOut");
}

void DroneFlightCamera::OnCreate() { CreationStep(); }

void DroneFlightCamera::CreationStep() {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. The wanted distance then starts equal to the current one, so no zoom plays at the
  // start.
  distance = std::clamp(distance, minDistance, std::max(minDistance, maxDistance));
  wantedDistance = distance;
  if (!drone)
    for (const iron::Ref<Drone>& d : drones)
      if (Flying(d)) {
        drone = d;
        break;
      }
}

// A null object, or one without a Drone, empties the reference; PickStep then looks for an active
// drone in the list on the next update.
void DroneFlightCamera::SetTarget(iron::GameObject* object) {
  drone = object ? object->GetComponent<Drone>() : nullptr;
  snap_ = true;
}

void DroneFlightCamera::OnEnable() { snap_ = true; }

// The view is placed with the distance left by the previous step; zoom input read now shows one
// step later.
void DroneFlightCamera::OnFixedUpdate() {
  PositionView();
  ZoomStep();
}

void DroneFlightCamera::OnUpdate() { PickStep(); }

void DroneFlightCamera::SwitchView() {
  firstPerson = !firstPerson;
  snap_ = true;
}

// Searches the list in a circle, starting after the current drone. With three entries and the
// current at 2, k = 1 gives (2 + 1 + 3) % 3 = 0. A current drone that is not listed leaves `at` at
// -1, so the search starts at index 0. If no other active drone exists, the target stays; an empty
// list never reaches the modulo.
void DroneFlightCamera::NextDrone() {
  const int n = static_cast<int>(drones.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (drones[i].get() == drone.get()) at = i;
  for (int k = 1; k <= n; ++k) {
    const iron::Ref<Drone>& d = drones[(at + k + n) % n];
    if (Flying(d) && d.get() != drone.get()) {
      drone = d;
      snap_ = true;
      return;
    }
  }
}

// Moves only the wanted distance; ZoomStep eases the real one toward it.
void DroneFlightCamera::ZoomIn() { wantedDistance = std::max(minDistance, wantedDistance - kZoomStep); }
void DroneFlightCamera::ZoomOut() { wantedDistance = std::min(maxDistance, wantedDistance + kZoomStep); }

void DroneFlightCamera::PickStep() {
  using iron::Input;
  if (Input::GetKeyDown("Tab")) NextDrone();
  if (Input::GetKeyDown("V")) SwitchView();
  // Replaces a target that is unset or has been switched off, without any key press.
  if (!Flying(drone)) NextDrone();
}

void DroneFlightCamera::ZoomStep() {
  const float dt = iron::Time::deltaTime();
  using iron::Input;
  const float in = (Input::GetButton(zoomInButton) || Input::GetKey("Z")) ? 1.0f : 0.0f;
  const float out = (Input::GetButton(zoomOutButton) || Input::GetKey("X")) ? 1.0f : 0.0f;
  wantedDistance = std::clamp(wantedDistance + (out - in) * zoomSpeed * dt, minDistance,
                              std::max(minDistance, maxDistance));
  // The exponential share makes the easing independent of step length: two steps of dt close the
  // same part of the gap as one of 2 dt, and it never passes the goal.
  distance += (wantedDistance - distance) * (1.0f - std::exp(-zoomRate * dt));
}

void DroneFlightCamera::PositionView() {
  // Leaves before the flag is cleared, so a pending snap waits until there is an active drone to
  // place behind.
  if (!Flying(drone)) return;
  // A drone that just appeared (a form switch places it far from where the rig was left) is
  // taken up at once.
  iron::GameObject* now = &drone->gameObject();
  if (now != lastTarget_) snap_ = true;
  lastTarget_ = now;
  Place(snap_);
  snap_ = false;
}

void DroneFlightCamera::Place(bool snap) {
  const Drone& d = *drone;
  const iron::Transform& dt = d.transform();
  iron::Transform& self = transform();
  const glm::quat heading = iron::EulerToQuat({0.0f, d.yaw, 0.0f});
  // Rigid mount: no easing and no wall ray. The rotation is built from yaw alone, so the craft's
  // pitch and roll do not tilt the picture, while the cockpit offset turns with the heading.
  if (firstPerson) {
    self.SetPositionAndRotation(dt.position() + heading * cockpit, heading);
    return;
  }
  const glm::vec3 aim = dt.position() + glm::vec3(0, lookHeight, 0);
  // Height grows in proportion to distance, so zooming keeps the viewing angle: at 6.5 m the
  // camera rises half of `height`.
  const float lift = height * distance / kHeightAtDistance;
  glm::vec3 wanted = dt.position() - d.headingForward() * distance + glm::vec3(0, lift, 0);
  // Stay on the drone's side of a wall behind it.
  const glm::vec3 toCam = wanted - aim;
  // `toCam` is not unit length, hence the division by `len` further down: with length 10, a hit at
  // 6 and a margin of 0.4, the camera goes to 0.56 of the way from the aim point.
  const float len = glm::length(toCam);
  iron::RaycastHit hit;
  if (len > 1e-3f && iron::Physics::Raycast(aim, toCam, &hit, len, iron::kDefaultRaycastLayers,
                                            iron::QueryTriggers::Ignore) &&
      !hit.gameObject->transform().IsChildOf(dt))
    wanted = aim + toCam * (std::max(hit.distance - wallMargin, 0.5f) / len);
  const float step = iron::Time::deltaTime();
  const float blend = snap ? 1.0f : 1.0f - std::exp(-followRate * step);
  self.SetPosition(glm::mix(self.position(), wanted, blend));
  // Done after the move, so the view is aimed from the eased position and the drone stays centred
  // while the camera lags.
  self.LookAt(aim);
}

}  // namespace droneflight

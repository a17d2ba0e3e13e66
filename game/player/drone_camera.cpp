// game/player/drone_camera.cpp — see drone_camera.h.
#include "game/player/drone_camera.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "game/progress/utils.h"

namespace Robot {

// Points a drone-flight camera at the flying car that matches the selected car index, once, at
// creation; the base class supplies the rest.
IRON_REGISTER(DroneCamera) {
  t.Base<droneflight::DroneFlightCamera>();
  t.Field<&DroneCamera::flyingCars>("flyingCars");
}

void DroneCamera::OnCreate() {
  CreationStep();
  const int count = static_cast<int>(flyingCars.size());
  int j = Utils::GetSelectedCar();
  if (j < 0 || j >= count) {
    iron::Log::Warning("DroneCamera: selected car ", j, " has no flying car (", count,
                       " in flyingCars); following flying car 0");
    j = 0;
  }
  // The count is tested again because j is 0 even when the list is empty.
  if (count > 0 && flyingCars[j]) SetTarget(&flyingCars[j]->gameObject());
}

}  // namespace Robot

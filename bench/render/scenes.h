// bench/render/scenes.h — scenes built in code for the renderer's benchmarks and picture tool.
#pragma once

#include "engine/core/world.h"
#include "engine/render/camera.h"

namespace iron::bench {

// A sun, a sky and a camera tagged "MainCamera" at `eye` looking at `target`.
Camera* AddSunSkyAndCamera(World& world, const glm::vec3& eye, const glm::vec3& target);
// The city benchmark: `buildings` buildings of the building kit on a street grid, `models`
// robots, cars, flying cars, dragons, soldiers and drones in the streets, seen from above a
// street corner.
void BuildCity(World& world, int buildings, int models);

}  // namespace iron::bench

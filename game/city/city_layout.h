// game/city/city_layout.h — the plan of the city: a grid of blocks between roads, lots with
// buildings on most blocks, a few open squares. A pure function of its parameters and seed, so
// the buildings, the level start points and the spawn points all agree on where the roads are.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/random.h"

namespace Robot {

struct CityParams {
  uint32_t seed = 7;
  int blocksX = 8;            // blocks along X [1..32]
  int blocksZ = 8;            // blocks along Z [1..32]
  float blockSize = 38.0f;    // [m] side of a block, sidewalk included
  float roadWidth = 12.0f;    // [m]
  float sidewalk = 3.0f;      // [m] sidewalk band around each block
  float minHeight = 8.0f;     // [m] lowest building
  float maxHeight = 64.0f;    // [m] tallest building
  int squares = 4;            // open blocks without buildings
};

struct Building {
  glm::vec3 center;  // [m] centre of the base, at ground level
  glm::vec3 size;    // [m] width, height, depth
  int palette;       // colour index
};

struct Block {
  glm::vec2 min, max;  // [m] footprint on the ground (x, z), sidewalk included
  bool square;         // open square: no buildings
};

struct CityLayout {
  CityParams params;
  std::vector<Block> blocks;
  std::vector<Building> buildings;
  glm::vec2 extentMin, extentMax;  // [m] whole city, outer roads included

  // Centre lines of the roads: x of each road running along Z, z of each road running along X.
  std::vector<float> roadsX, roadsZ;

  // A point on a road (not on an intersection's centre), from `r` in [0,1)^2.
  glm::vec3 RoadPoint(float u, float v, int* roadIndex = nullptr, bool* alongX = nullptr) const;
  // The crossing of road column i and road row j.
  glm::vec3 Intersection(int i, int j) const;
  // True when (x, z) lies on a road (not on a block).
  bool OnRoad(float x, float z) const;
};

CityLayout MakeCityLayout(const CityParams& params);

// The city's own random source, so the city does not depend on the game's seed.
struct CityRandom : iron::XorShift32 {
  explicit CityRandom(uint32_t seed) : XorShift32(seed, 0x9E3779B9u) {}
};

}  // namespace Robot

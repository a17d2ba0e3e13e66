// game/city/city.h — the city of the game scene, built from a seed when the scene loads, and the
// level layouts placed on its roads: a start pose and a container of soldier spawn points per
// level, more spawn points the higher the level, some of them with a patrol route.
#pragma once

#include <string>

#include "engine/core/world.h"
#include "game/city/city_layout.h"

namespace Robot {

class CityGenerator : public iron::Component {
  IRON_COMPONENT(CityGenerator)

 public:
  int seed = 7;
  int blocksX = 8;
  int blocksZ = 8;
  float blockSize = 38.0f;  // [m]
  float roadWidth = 12.0f;  // [m]
  float sidewalk = 3.0f;    // [m]
  float minHeight = 8.0f;   // [m]
  float maxHeight = 64.0f;  // [m]
  int squares = 4;
  // The still city is drawn as one mesh per area and material, areas of this many blocks a side
  // (each block with its road): the renderer culls area by area.
  float areaBlocks = 2;

  const CityLayout& layout();  // the plan (made on first use)
  void OnCreate() override;    // builds the ground, roads, sidewalks, buildings and squares

 private:
  void Build();
  CityLayout layout_;
  bool planned_ = false;
  bool built_ = false;
};

// On the object whose children are "Level 1" .. "Level 20", each with children "PlayerPos" and
// "Spawns": places the start pose and fills the spawn container of every level.
class LevelLayout : public iron::Component {
  IRON_COMPONENT(LevelLayout)

 public:
  iron::Ref<CityGenerator> city;
  int seed = 11;
  int minSpawns = 3;        // spawn points of level 1
  int maxSpawns = 22;       // spawn points of level 20
  int patrolEvery = 3;      // every n-th spawn point carries a patrol route
  float spawnRadius = 60;   // [m] around the start at level 1; grows with the level
  float minDistance = 25;   // [m] no spawn point closer to the start
  iron::Template waypointMarker;  // copied onto every patrol point (a Waypoint: hidden at play)

  void OnCreate() override;
};

}  // namespace Robot

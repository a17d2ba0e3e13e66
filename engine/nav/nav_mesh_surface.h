// engine/nav/nav_mesh_surface.h — declares, in a scene, that it wants a navigation mesh and how
// it is cut. When it becomes active it has the current NavSystem build the mesh from the scene's
// static colliders (reading the cache when the scene has not changed); agents attach then.
#pragma once

#include "engine/core/component.h"
#include "engine/nav/nav_mesh.h"

namespace iron {

class NavMeshSurface final : public Component {
  IRON_COMPONENT(NavMeshSurface)

 public:
  // The fields of NavBakeSettings (same names, units and defaults), for scene files.
  float agentRadius = NavBakeSettings{}.agentRadius;
  float agentHeight = NavBakeSettings{}.agentHeight;
  float agentMaxClimb = NavBakeSettings{}.agentMaxClimb;
  float agentMaxSlope = NavBakeSettings{}.agentMaxSlope;
  float cellSize = NavBakeSettings{}.cellSize;
  float cellHeight = NavBakeSettings{}.cellHeight;
  int32_t tileSize = NavBakeSettings{}.tileSize;
  float minRegionArea = NavBakeSettings{}.minRegionArea;
  LayerMask layers = NavBakeSettings{}.layers;

  NavBakeSettings settings() const;
  // Builds (or reloads) the mesh now; false when there is no NavSystem or nothing walkable.
  bool Build();

  void OnEnable() override;
};

}  // namespace iron

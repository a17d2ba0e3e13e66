/*
 * Turns the component's fields into bake settings and asks the current NavSystem for a mesh
 * whenever the component is enabled. Enabled before that system exists, it builds nothing, and the
 * NavSystem constructor looks for it later.
 */
#include "engine/nav/nav_mesh_surface.h"

#include "engine/nav/nav_system.h"

namespace iron {

// threads is not copied and stays 0, one bake thread per core.
NavBakeSettings NavMeshSurface::settings() const {
  NavBakeSettings s;
  s.agentRadius = agentRadius;
  s.agentHeight = agentHeight;
  s.agentMaxClimb = agentMaxClimb;
  s.agentMaxSlope = agentMaxSlope;
  s.cellSize = cellSize;
  s.cellHeight = cellHeight;
  s.tileSize = tileSize;
  s.minRegionArea = minRegionArea;
  s.layers = layers;
  return s;
}

bool NavMeshSurface::Build() {
  NavSystem* nav = NavSystem::Current();
  // A system that serves another world is left alone.
  return nav && &nav->world() == &world() && nav->Build(settings()).ok();
}

void NavMeshSurface::OnEnable() {
  Build();
}

IRON_REGISTER(NavMeshSurface) {
  t.Field<&NavMeshSurface::agentRadius>("agentRadius");
  t.Field<&NavMeshSurface::agentHeight>("agentHeight");
  t.Field<&NavMeshSurface::agentMaxClimb>("agentMaxClimb");
  t.Field<&NavMeshSurface::agentMaxSlope>("agentMaxSlope");
  t.Field<&NavMeshSurface::cellSize>("cellSize");
  t.Field<&NavMeshSurface::cellHeight>("cellHeight");
  t.Field<&NavMeshSurface::tileSize>("tileSize");
  t.Field<&NavMeshSurface::minRegionArea>("minRegionArea");
  t.Field<&NavMeshSurface::layers>("layers");
}

}  // namespace iron

// kits/minimap/minimap_marker.h — MinimapMarker: puts its object on every minimap as a dot of
// its kind's colour while the object is active.
//
// Markers list themselves while active and enabled (an intrusive list, no allocation once the
// list has grown); a minimap walks the list when it draws. Depends on engine/core.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"

namespace minimap {

enum class MarkerKind : int32_t { Soldier = 0, Vehicle = 1, Drone = 2, FlyingRobot = 3 };
inline constexpr int kMarkerKinds = 4;

class MinimapMarker : public iron::Component {
  IRON_COMPONENT(MinimapMarker)

 public:
  MarkerKind kind = MarkerKind::Soldier;
  bool showAtEdge = true;  // off the map, it waits at the map's rim in its direction

  // Every marker that is active now, in the order they became active.
  static const std::vector<MinimapMarker*>& active();

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace minimap

IRON_ENUM(minimap::MarkerKind, {"Soldier", 0}, {"Vehicle", 1}, {"Drone", 2}, {"FlyingRobot", 3});

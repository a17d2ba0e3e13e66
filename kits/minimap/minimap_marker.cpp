// kits/minimap/minimap_marker.cpp — see minimap_marker.h.
#include "kits/minimap/minimap_marker.h"

#include <algorithm>

namespace minimap {
namespace {
// Holds the one shared list of enabled markers, which OnEnable and OnDisable edit and active()
// exposes for reading. As a function-local static it is built on first use, so it exists whichever
// marker or map asks first.
std::vector<MinimapMarker*>& List() {
  static std::vector<MinimapMarker*> list;
  return list;
}
}  // namespace

IRON_REGISTER(MinimapMarker) {
  t.Field<&MinimapMarker::kind>("kind");
  t.Field<&MinimapMarker::showAtEdge>("showAtEdge");
}

const std::vector<MinimapMarker*>& MinimapMarker::active() { return List(); }

void MinimapMarker::OnEnable() {
  // A second entry for the same marker would draw its dot twice.
  if (std::find(List().begin(), List().end(), this) == List().end()) List().push_back(this);
}

void MinimapMarker::OnDisable() {
  auto& l = List();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

}  // namespace minimap

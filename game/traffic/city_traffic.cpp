// game/traffic/city_traffic.cpp — see city_traffic.h.
#include "game/traffic/city_traffic.h"

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "game/city/city.h"
#include "game/player/controller_switch_manager.h"
#include "kits/vehicles/traffic.h"

namespace Robot {

IRON_REGISTER(CityTraffic) {
  t.Field<&CityTraffic::city>("city");
  t.Field<&CityTraffic::traffic>("traffic");
  t.Field<&CityTraffic::manager>("manager");
}

void CityTraffic::OnStart() {
  // A reference set beforehand wins; the component on the same object is only the fallback.
  if (!traffic) traffic = gameObject().GetComponent<vehicles::TrafficSystem>();
  if (!traffic || !city) {
    iron::Log::Warning("CityTraffic on '", gameObject().name(), "': needs `city` and a TrafficSystem; no traffic");
    return;
  }
  const CityLayout& plan = city->layout();
  vehicles::RoadGraph& graph = traffic->graph();
  // Empties the graph first, so that the junctions and roads added below are all it holds.
  graph.Clear();
  const int columns = static_cast<int>(plan.roadsX.size()), rows = static_cast<int>(plan.roadsZ.size());
  // Holds the graph's node numbers row by row: with 4 columns, crossing (1, 2) is entry 2 * 4 + 1
  // = 9.
  std::vector<int> node(static_cast<size_t>(columns * rows));
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) node[j * columns + i] = graph.AddNode(plan.Intersection(i, j));
  const float width = plan.params.roadWidth;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      // Each crossing links only to the next column and the next row, so a pair of neighbours is
      // joined once. A grid of 3 columns and 2 rows gets 4 + 3 = 7 roads.
      if (i + 1 < columns) graph.AddRoad(node[j * columns + i], node[j * columns + i + 1], width);
      if (j + 1 < rows) graph.AddRoad(node[j * columns + i], node[(j + 1) * columns + i], width);
    }
  // Comes after the last AddRoad, so the traffic system is told of a finished graph.
  traffic->RoadsChanged();
  if (manager) {
    subscribed_ = manager.get();
    subscribed_->OnChangePlayer.Add(this, &CityTraffic::ControllerSwitchManager_OnChangePlayer);
    // The event tells only of later changes, so the present body is handed over here once.
    ControllerSwitchManager_OnChangePlayer();
  }
}

void CityTraffic::ControllerSwitchManager_OnChangePlayer() {
  if (traffic && manager) traffic->player = manager->activePlayer;
}

// Two tests are needed: subscribed_ tells that OnStart got as far as subscribing, `manager` that
// the object still exists, which a raw pointer cannot tell.
void CityTraffic::OnDestroy() {
  // The manager may already be gone when the whole scene is torn down.
  if (subscribed_ && manager)
    subscribed_->OnChangePlayer.Remove(this, &CityTraffic::ControllerSwitchManager_OnChangePlayer);
  subscribed_ = nullptr;
}

}  // namespace Robot

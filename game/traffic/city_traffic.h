// game/traffic/city_traffic.h — CityTraffic: hands the city's streets to the traffic system and
// keeps it told which body the player is in.
//
// At its start step it turns the city plan into the traffic's road graph: one junction at every
// crossing of a road column and a road row, one two-way road of the city's road width between each
// pair of neighbouring crossings (lanes both ways come from the graph). Then it follows the form
// manager: the traffic's `player` is the manager's activePlayer, again after every OnChangePlayer,
// so cars are spawned and recycled around whatever form the player is in.
// Civilian cars carry no Damage and no gun: shooting them is allowed and changes no level count.
// Depends on game/city, game/player and kits/vehicles.
#pragma once

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace vehicles {
class TrafficSystem;
}

namespace Robot {

class CityGenerator;
class ControllerSwitchManager;

class CityTraffic : public iron::Component {
  IRON_COMPONENT(CityTraffic)

 public:
  iron::Ref<CityGenerator> city;                // required: the streets
  iron::Ref<vehicles::TrafficSystem> traffic;   // the same object's when unset
  iron::Ref<ControllerSwitchManager> manager;   // the player's body; none: the traffic uses the camera

  void OnStart() override;
  void OnDestroy() override;

 private:
  void ControllerSwitchManager_OnChangePlayer();
  ControllerSwitchManager* subscribed_ = nullptr;
};

}  // namespace Robot

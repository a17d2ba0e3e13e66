// game/player/minimap_hook.h — MinimapHook, what ties the HUD's minimap (kits/minimap) to this
// game: it hands the minimap the city's plan once, and keeps it centred on the player's body.
//
// Each time the minimap's object becomes active: finds the scene's ControllerSwitchManager,
// subscribes to its OnChangePlayer, and centres the map on Robots[1] or Robots[0] by the parity
// of the selected robot index; on every OnChangePlayer it centres the map on the manager's
// activePlayer. So after robot -> car the map follows the car, and the robot again after
// car -> robot.
//
// Goes in: the city's layout (CityGenerator, at creation), the selected robot index,
// OnChangePlayer. Comes out: Minimap::player and the minimap's plan.
// Depends on game/city, game/progress, the form manager and kits/minimap.
#pragma once

#include <vector>

#include "engine/core/world.h"

namespace minimap {
class Minimap;
struct MapLayout;
}  // namespace minimap

namespace Robot {

class CityGenerator;
class ControllerSwitchManager;
struct CityLayout;

class MinimapHook : public iron::Component {
  IRON_COMPONENT(MinimapHook)

 public:
  std::vector<iron::Ref<iron::GameObject>> Robots;  // scene: the two robot forms, index 0 and 1
  iron::Ref<CityGenerator> city;                    // scene: whose plan the map shows
  iron::Ref<minimap::Minimap> minimap;              // the map; found on this object when unset
  int32_t playerChanges = 0;                        // OnChangePlayer events handled (scenarios read it)

  void OnCreate() override;   // hands the city's plan to the minimap
  void OnEnable() override;   // subscribes and centres on the chosen robot
  void OnDisable() override;  // unsubscribes (see the end of this header)
  void OnDestroy() override;

  void ControllerSwitch_OnChangePlayer();

 private:
  iron::Ref<ControllerSwitchManager> subscribed_;
};

// The city's roads, blocks, buildings and squares as the minimap's plan.
minimap::MapLayout MinimapPlanOf(const CityLayout& city);

}  // namespace Robot

// Why the hook unsubscribes when its object goes inactive: the game's minimap subscribed anew on
// every activation and never let go, so each time the HUD came back the handler ran once more per
// event, and a handler left on a manager outlives the minimap when the HUD is destroyed first.
// One subscription per activation, removed at deactivation, gives the same map with neither.

// game/player/minimap_hook.cpp — see minimap_hook.h.
#include "game/player/minimap_hook.h"

#include "engine/core/game_object.h"
#include "game/city/city.h"
#include "game/city/city_layout.h"
#include "game/player/controller_switch_manager.h"
#include "game/progress/utils.h"
#include "kits/minimap/minimap.h"

namespace Robot {

// Links the minimap to the city and to the form manager. Creation converts the city's layout into
// a map plan, enabling picks the first body to centre on and subscribes, and each player change
// then re-centres the map through that subscription.
IRON_REGISTER(MinimapHook) {
  t.Field<&MinimapHook::Robots>("Robots");
  t.Field<&MinimapHook::city>("city");
  t.Field<&MinimapHook::minimap>("minimap");
  t.Field<&MinimapHook::playerChanges>("playerChanges");
}

minimap::MapLayout MinimapPlanOf(const CityLayout& c) {
  using Area = minimap::MapLayout::Area;
  minimap::MapLayout plan;
  plan.extentMin = c.extentMin;
  plan.extentMax = c.extentMax;
  plan.rects.reserve(c.blocks.size() + c.buildings.size());
  for (const Block& b : c.blocks) plan.rects.push_back({b.min, b.max, b.square ? Area::Park : Area::Block});
  for (const Building& b : c.buildings) {
    // World x and z become the plan's two axes. A building centred at (10, 20) and sized 4 by 6
    // covers (8, 17) to (12, 23).
    const glm::vec2 half(b.size.x * 0.5f, b.size.z * 0.5f);
    const glm::vec2 at(b.center.x, b.center.z);
    plan.rects.push_back({at - half, at + half, Area::Building});
  }
  return plan;
}

void MinimapHook::OnCreate() {
  if (!minimap) minimap = gameObject().GetComponent<minimap::Minimap>();
  if (minimap && city) minimap->SetLayout(MinimapPlanOf(city->layout()));
}

void MinimapHook::OnEnable() {
  if (!minimap) return;
  ControllerSwitchManager* manager = world().FindObjectOfType<ControllerSwitchManager>();
  // Skips a manager already subscribed to, so a repeated call cannot add the handler twice.
  if (manager && subscribed_.get() != manager) {
    manager->OnChangePlayer.Add(this, &MinimapHook::ControllerSwitch_OnChangePlayer);
    subscribed_ = manager;
  }
  // The unsigned cast makes a negative index huge, so the one bounds test rejects it too.
  const size_t k = size_t(Utils::SelectedRobotModel());
  if (k < Robots.size() && Robots[k]) minimap->player = &Robots[k]->transform();
}

void MinimapHook::OnDisable() {
  if (ControllerSwitchManager* m = subscribed_.get())
    m->OnChangePlayer.Remove(this, &MinimapHook::ControllerSwitch_OnChangePlayer);
  // Clearing this lets OnDestroy repeat the call after a disable without effect.
  subscribed_ = nullptr;
}

void MinimapHook::OnDestroy() { OnDisable(); }

void MinimapHook::ControllerSwitch_OnChangePlayer() {
  ++playerChanges;
  if (minimap && subscribed_) minimap->player = subscribed_->activePlayer;
}

}  // namespace Robot

// A fixture of the layer check: two includes against the layers, one that is fine.
#pragma once
#include "engine/core/world.h"
#include "kits/weapons/damage.h"
  #  include <game/level/gam_hud_controller.h>

// A fixture of the layer check: a kit that reaches up into the game.
#include "engine/core/world.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/damage.h"

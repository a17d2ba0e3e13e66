// game/frontend/menu_sprites.h — the menus' own pictures, drawn in code and registered as UI
// sprites by name: "lock", "unlock" (padlock closed and open), "coin", "arrow_left" and "arrow_right", "fade_right" (a shade clearing to the right), "level_plate" (a level
// button's background) and "level_next" (the background of the next level to play). Idempotent;
// call before the first frame of a scene that uses them.
#pragma once

namespace Robot {
void RegisterMenuSprites();
// Draws the pictures without registering them (once, on any thread: start-up does it beside the
// window); RegisterMenuSprites draws them itself when nobody has.
void PaintMenuSprites();
}

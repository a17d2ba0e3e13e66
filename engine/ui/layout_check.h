// engine/ui/layout_check.h — whether a screen's layout holds on the screen it is laid out for,
// read from the UI's own rects after a layout: every control and label inside the screen's safe
// area, no two of them overlapping, and every label's glyphs inside its rect with a margin from
// the box it sits on. The scenario check `expect layout ROOT...` runs it (docs/ui.md).
#pragma once

#include <string>
#include <vector>

#include "engine/ui/rect.h"

namespace iron {
class GameObject;
}

namespace iron::ui {

class UiSystem;
class Text;

// [px] the box the glyphs of `text` cover, laid out for its rect now. False when it draws none
// (no text, or no font).
bool TextInk(Text& text, Rect* out);

// What the check looks at under the roots (the roots included), among the objects shown:
//  - controls a finger uses (buttons, sliders, joysticks; not drag areas, which lie under
//    everything on purpose), images that take pointers (boxes, bars, cards), and elements drawn
//    by other components (the minimap): their rects;
//  - labels with text: the box of their glyphs.
// An image that covers the whole screen is a panel's backdrop, not a box, and is left out.
struct LayoutItem {
  const GameObject* object = nullptr;
  Rect box;               // [px]
  bool isText = false;
  Rect textRect;          // [px] a label's own rect
  float emPixels = 0;     // [px] a label's font size
};

// A label's glyphs keep this much of the font size from the sides of the box they sit on (the
// nearest item among their object and its parents), and half as much from its top and bottom: a
// line that runs to its box's ends reads as cut off, while a counter may sit low in its box.
constexpr float kTextMarginEm = 0.5f;

// The items under `roots` at `ui`'s last layout.
std::vector<LayoutItem> LayoutItems(const UiSystem& ui, const std::vector<GameObject*>& roots);

// The first fault of the layout of `roots` on a screen of `screen` pixels with safe area `safe`,
// as a sentence naming the objects and their rects; "" when the layout holds. Overlaps count only
// between items neither of which lies under the other (a label on its button is fine).
std::string FirstLayoutFault(const std::vector<LayoutItem>& items, const Rect& screen, const Rect& safe);

}  // namespace iron::ui

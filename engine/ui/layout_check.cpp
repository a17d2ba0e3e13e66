/*
 * Flattens the shown objects under some roots into a list of boxes and labels, then tests that
 * list for the first fault. LayoutItems walks each tree through Collect, which takes rects from
 * the UI system and glyph boxes from TextInk. FirstLayoutFault needs only the list and two rects:
 * it tests bounds first, then each label against its rect and box, then pairs for overlap. Rects
 * come from the UI's last layout, so the caller must run one after changing the tree.
 */
#include "engine/ui/layout_check.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"

namespace iron::ui {
namespace {

// [px] rounding of rects at fractional scales: less than this is not a fault.
constexpr float kSlack = 0.5f;

std::string Describe(const Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%.0f,%.0f %.0fx%.0f]", r.x, r.y, r.width, r.height);
  return buf;
}

std::string Name(const LayoutItem& item) {
  return "\"" + item.object->Path() + "\"" + (item.isText ? " (its text)" : "") + " " + Describe(item.box);
}

// Positive slack loosens the test on all four edges: with 0.5, an inner x of -0.4 passes against
// an outer x of 0, and -0.6 fails.
bool Inside(const Rect& inner, const Rect& outer, float slack = kSlack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.width <= outer.x + outer.width + slack &&
         inner.y + inner.height <= outer.y + outer.height + slack;
}

bool Overlap(const Rect& a, const Rect& b) {
  const Rect o = Intersect(a, b);
  return o.width > kSlack && o.height > kSlack;
}

// The walk starts at the object's own transform, so an object counts as under itself. The label
// and overlap checks rely on this for items sharing one object.
bool Under(const GameObject& o, const GameObject& above) {
  for (const Transform* t = &o.transform(); t; t = t->parent())
    if (&t->gameObject() == &above) return true;
  return false;
}

bool CoversScreen(const Rect& r, const Rect& screen) { return Inside(screen, r); }

void Collect(const UiSystem& ui, const GameObject& o, const Rect& screen, std::vector<LayoutItem>& out) {
  Rect rect;
  // Returning here drops the whole subtree, not just this object.
  if (!o.activeInHierarchy() || !ui.RectOf(o, &rect)) return;
  bool box = false;
  for (const auto& c : o.components()) {
    if (!c->isActiveAndEnabled()) continue;
    auto* e = dynamic_cast<Element*>(c.get());
    if (!e || dynamic_cast<RectTransform*>(e) || dynamic_cast<Canvas*>(e)) continue;
    // Tested before Graphic, so a label is listed by its glyphs and never becomes a box through
    // its raycast flag.
    if (auto* t = dynamic_cast<Text*>(e)) {
      LayoutItem item;
      if (!TextInk(*t, &item.box)) continue;
      item.object = &o;
      item.isText = true;
      item.textRect = rect;
      item.emPixels = t->fontSize * t->canvasScale();
      out.push_back(item);
    } else if (auto* g = dynamic_cast<Graphic*>(e)) {
      box = box || (g->raycastTarget && !CoversScreen(rect, screen));
    } else if (Control* control = e->AsControl()) {
      box = box || !dynamic_cast<DragArea*>(control);
    } else {
      box = true;  // drawn by a component of its own (a minimap)
    }
  }
  // Added once, however many components asked for a box.
  if (box) out.push_back(LayoutItem{&o, rect, false, {}, 0});
  for (const Transform* child : o.transform().children()) Collect(ui, child->gameObject(), screen, out);
}

}  // namespace

bool TextInk(Text& t, Rect* out) {
  if (t.text.empty()) return false;
  t.UpdateLayout();
  if (t.layout().quads.empty()) return false;
  // Starts inside out, so the first quad replaces both corners.
  glm::vec2 lo(1e9f), hi(-1e9f);
  for (const GlyphQuad& q : t.layout().quads) {
    lo = glm::min(lo, glm::min(q.p0, q.p1));
    hi = glm::max(hi, glm::max(q.p0, q.p1));
  }
  // Quad corners are relative to the rect's top-left, so its position is added to get window
  // pixels.
  const Rect& r = t.rect();
  *out = Rect{r.x + lo.x, r.y + lo.y, hi.x - lo.x, hi.y - lo.y};
  return true;
}

std::vector<LayoutItem> LayoutItems(const UiSystem& ui, const std::vector<GameObject*>& roots) {
  const glm::vec2 size = Input::screenSize();
  const Rect screen{0, 0, size.x, size.y};
  std::vector<LayoutItem> out;
  for (const GameObject* root : roots) Collect(ui, *root, screen, out);
  return out;
}

std::string FirstLayoutFault(const std::vector<LayoutItem>& items, const Rect& screen, const Rect& safe) {
  for (const LayoutItem& item : items) {
    if (!Inside(item.box, screen)) return Name(item) + " leaves the screen " + Describe(screen);
    if (!Inside(item.box, safe)) return Name(item) + " leaves the safe area " + Describe(safe);
  }
  for (const LayoutItem& text : items) {
    if (!text.isText) continue;
    if (!Inside(text.box, text.textRect, 1.0f))
      return Name(text) + " spills out of its rect " + Describe(text.textRect);
    // The box it sits on: the nearest item, on its own object or above it, that is not a label.
    const LayoutItem* on = nullptr;
    // Every candidate is the label's object or an ancestor, so they form one chain and the deepest
    // wins whatever the list order.
    for (const LayoutItem& box : items)
      if (!box.isText && Under(*text.object, *box.object) &&
          (!on || Under(*box.object, *on->object)))
        on = &box;
    if (!on) continue;
    // At 20 px type, side is 10 and end is 5; after the slack, gaps under 9.5 and 4.5 px are
    // faults.
    const float side = kTextMarginEm * text.emPixels, end = side / 2;
    const Rect& b = on->box;
    const float left = text.box.x - b.x, right = b.x + b.width - (text.box.x + text.box.width);
    const float top = text.box.y - b.y, bottom = b.y + b.height - (text.box.y + text.box.height);
    const float across = std::min(left, right), down = std::min(top, bottom);
    if (across < side - kSlack || down < end - kSlack) {
      const bool sides = across < side - kSlack;
      char buf[128];
      std::snprintf(buf, sizeof buf, " (%.1f px from its %s, less than %.1f px)", sides ? across : down,
                    sides ? "sides" : "top or bottom", sides ? side : end);
      return Name(text) + " comes too near the edge of " + Name(*on) + buf;
    }
  }
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t k = i + 1; k < items.size(); ++k) {
      const LayoutItem& a = items[i];
      const LayoutItem& b = items[k];
      // Also skips two items of one object, and repeats of an object when one root lies under
      // another.
      if (Under(*a.object, *b.object) || Under(*b.object, *a.object)) continue;
      if (Overlap(a.box, b.box)) return Name(a) + " overlaps " + Name(b);
    }
  return "";
}

}  // namespace iron::ui

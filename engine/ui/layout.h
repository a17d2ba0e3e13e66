// engine/ui/layout.h — where UI objects sit: the Canvas at the root of a UI tree, which scales a
// reference resolution to the screen, and the RectTransform of each UI object, anchored in its
// parent's rect.
//
// Units: RectTransform offsets and sizes, font sizes and corner radii are reference units of the
// canvas (pixels at the reference resolution); the canvas's scale turns them into pixels.
// Anchors and pivots are fractions of the parent's rect, (0, 0) top-left, (1, 1) bottom-right.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "engine/core/ref.h"
#include "engine/core/reflect.h"
#include "engine/ui/element.h"

namespace iron::ui {

// The rect of a UI object, anchored in its parent's rect (y down): the anchors mark two points of the parent's rect; the object's rect is the span between
// them plus `sizeDelta`, placed so that its pivot lies `anchoredPosition` away from the anchors'
// point at the pivot. Equal anchors give a fixed-size rect; anchors 0 and 1 stretch it.
// An object under a canvas without a RectTransform takes its parent's rect.
// With `safeArea`, the part of the parent's rect inside the screen's safe area (SafeRect) stands
// in for the parent's rect: controls and labels keep clear of a notch or rounded corners while
// the backdrops around them still fill the screen.
class RectTransform final : public Element {
  IRON_COMPONENT(RectTransform)

 public:
  glm::vec2 anchorMin{0.5f, 0.5f};   // [0..1] of the parent's rect
  glm::vec2 anchorMax{0.5f, 0.5f};   // [0..1]
  glm::vec2 pivot{0.5f, 0.5f};       // [0..1] of this rect
  glm::vec2 anchoredPosition{0, 0};  // [reference units] pivot from the anchors' point, +y down
  glm::vec2 sizeDelta{100, 100};     // [reference units] size minus the anchors' span
  bool safeArea = false;             // anchored in the parent's rect less the safe-area insets

  // This object's rect [px] inside `parent` [px] at `scale` pixels per reference unit.
  Rect Compute(const Rect& parent, float scale) const;
  // Shorthands: fixed size at an anchor point, or stretched with margins (reference units).
  void SetAnchored(glm::vec2 anchor, glm::vec2 position, glm::vec2 size);
  void SetStretched(float left = 0, float top = 0, float right = 0, float bottom = 0);
};

// The screen's safe area: insets [px] from the left, top, right and bottom edges that a notch or
// rounded corners take (the program's --safe-area flag; zero by default).
struct Insets {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};
void SetSafeAreaInsets(Insets insets);
Insets SafeAreaInsets();
// The part of a screen of `screen` pixels inside the safe area (never less than empty).
Rect SafeRect(glm::vec2 screen);
// The overlap of two rects (empty, at a's corner, when they do not meet).
Rect Intersect(const Rect& a, const Rect& b);

// How a canvas's scale follows the screen.
enum class ScaleMode {
  // 2^lerp(log2(screen.x / ref.x), log2(screen.y / ref.y), matchWidthOrHeight): one axis of the
  // reference can spill off a screen of another shape.
  MatchWidthOrHeight,
  // min(screen.x / ref.x, screen.y / ref.y): the whole reference resolution fits on the screen,
  // and the longer side gets the extra room, for panels anchored to the edges to spread into.
  ShorterSide,
};

// The root of a UI tree. Its rect is the whole screen; its scale follows the screen by
// `scaleMode` with `scaleWithScreenSize`, else 1.
// Canvases draw in `sortOrder` (higher on top; equal orders in activation order). A canvas
// under another canvas is laid out as part of the outer one.
class Canvas final : public Element {
  IRON_COMPONENT(Canvas)

 public:
  glm::vec2 referenceResolution{1280, 720};  // [px] the size the UI was designed at
  float matchWidthOrHeight = 0.5f;           // [0..1] 0 follows the width, 1 the height
  ScaleMode scaleMode = ScaleMode::MatchWidthOrHeight;
  bool scaleWithScreenSize = true;
  int sortOrder = 0;

  // Reference units -> pixels for a screen of `screen` pixels.
  float ScaleFor(glm::vec2 screen) const;

  void OnEnable() override;
  void OnDisable() override;

  // The enabled root canvases, in drawing order.
  static void Roots(std::vector<Canvas*>& out);

 private:
  uint64_t enableSerial_ = 0;
};

}  // namespace iron::ui

IRON_ENUM(iron::ui::ScaleMode, {"MatchWidthOrHeight", 0}, {"ShorterSide", 1});

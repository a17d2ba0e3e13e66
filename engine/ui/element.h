// engine/ui/element.h — what every UI component shares: the rect it was laid out at, drawing into
// the overlay, and (for controls) the pointer events the UI system hands it.
//
// UI objects live under an object with a Canvas. Each frame the UI system lays the tree out
// (parents before children, in child order), hands this frame's pointer events to the controls
// under them, and at render time draws every element into iron::CurrentOverlay() in the same
// order (later siblings on top). Coordinates are window pixels, origin top-left, +y down.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/render/overlay.h"
#include "engine/ui/rect.h"

namespace iron::ui {

class Control;

// What a control learns of a pointer.
struct PointerEventData {
  int pointerId = -1;
  glm::vec2 position{0};       // [px] window, +y down
  glm::vec2 pressPosition{0};  // [px] where the pointer went down
  // [px] movement since the previous drag event of this pointer, +y UP (the game's screen
  // convention: dragging upward gives a positive y). Zero outside drags.
  glm::vec2 delta{0};
};

// Passed to Draw.
struct DrawContext {
  OverlayDrawList& list;
  float scale = 1;             // the canvas's scale: reference units -> pixels
  glm::vec4 tint{1, 1, 1, 1};  // multiplies every colour of this subtree (a dimmed button's)
};

class Element : public Component {
 public:
  // [px] the object's rect at the last layout (this frame's start, or its render).
  const Rect& rect() const { return rect_; }
  // Pixels per reference unit of the canvas this element was laid out under.
  float canvasScale() const { return scale_; }

  // Adds this element's triangles (called by the UI system at render time).
  virtual void Draw(DrawContext& ctx) {}
  // Whether a pointer over the rect hits this object (and is kept from what lies beneath).
  virtual bool IsRaycastTarget() const { return false; }
  virtual Control* AsControl() { return nullptr; }

 private:
  friend class UiSystem;
  Rect rect_;
  float scale_ = 1;
};

// An element that takes pointers: the UI system gives a pointer that goes down over it (or over
// a child that is a raycast target and has no control of its own) to it until the pointer goes
// up. One pointer at a time per control; others that land on it are swallowed.
class Control : public Element {
 public:
  bool IsRaycastTarget() const override { return true; }
  Control* AsControl() override { return this; }
  // Multiplies the colours of this control's subtree (a pressed or disabled button's look).
  virtual glm::vec4 SubtreeTint() const { return glm::vec4(1); }
  // Selectable controls (buttons, sliders) become the selected object when pressed.
  virtual bool IsSelectable() const { return false; }
  // The pointer this control follows, -1 when none.
  int pointerId() const { return pointerId_; }

  virtual void PointerDown(const PointerEventData& ev) = 0;
  virtual void PointerMove(const PointerEventData& ev) {}
  // `over`: the pointer went up over this control (a click, for a button).
  virtual void PointerUp(const PointerEventData& ev, bool over) {}
  // After all of this frame's pointer events (drag areas send their one drag event here, the
  // joystick follows the keyboard). Called for every control laid out this frame.
  virtual void EndOfPointerEvents() {}

  void OnDisable() override;  // lets go of its pointer (as a release away from the control)

 protected:
  // The pointer was taken away (the control was disabled while held): by default, a release
  // away from the control.
  virtual void PointerCancel();

 private:
  friend class UiSystem;
  int pointerId_ = -1;
  PointerEventData last_;
};

}  // namespace iron::ui

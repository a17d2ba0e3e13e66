/*
 * Turns pointer input into the behaviour of the UI's push button, slider, drag surface and
 * joystick, and draws the last-named and the slider. Pointer events change a control's state, then
 * go out as listener calls followed by a raised event; the joystick writes virtual input axes
 * instead. DragArea and Joystick do their per-frame part in EndOfPointerEvents, which has to run
 * after the pointer events it sums up. Disabling a control that a pointer still holds goes through
 * PointerCancel first, so the control can end or drop the interaction. The IRON_REGISTER blocks
 * expose fields and operations by name.
 */
#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/trace.h"
#include "engine/input/input.h"
#include "engine/ui/atlas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/listeners.h"
#include "engine/ui/shapes.h"

namespace iron::ui {
namespace {

// Used when handleSize is zero or negative: a track 20 px thick then gets a handle 32 px across.
constexpr float kSliderHandleScale = 1.6f;  // default handle diameter over the track's thickness

glm::vec4 ToVec(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

void DrawDisc(OverlayDrawList& list, const AtlasRegion& shape, glm::vec2 centre, float radius,
              const glm::vec4& color) {
  if (radius <= 0 || color.a <= 0) return;
  const Rect r{centre.x - radius, centre.y - radius, radius * 2, radius * 2};
  DrawQuad(list, UiAtlas::Get().texture(), r, shape.uv0, shape.uv1, color, FillSpec{}, r);
}

}  // namespace

// ---- Control ---------------------------------------------------------------------------------

void Control::OnDisable() {
  // A negative id means no pointer holds the control. The id is cleared only after PointerCancel,
  // so an override can still read it.
  if (pointerId_ < 0) return;
  PointerCancel();
  pointerId_ = -1;
}

// By default a cancel is a release at the last known event with over = false, so a Button lets go
// of its virtual button and raises Released but does not click.
void Control::PointerCancel() {
  PointerUp(last_, false);
}

// ---- Selectable ------------------------------------------------------------------------------

glm::vec4 Selectable::SubtreeTint() const {
  // Disabled is tested first, so it wins over pressed. White leaves colours unchanged when
  // multiplied in.
  if (!IsInteractable()) return ToVec(disabledTint);
  if (isPressed()) return ToVec(pressedTint);
  return glm::vec4(1);
}

IRON_REGISTER(Selectable) {
  t.Field<&Selectable::interactable>("interactable");
  t.Field<&Selectable::pressedTint>("pressedTint");
  t.Field<&Selectable::disabledTint>("disabledTint");
  t.Op<&Selectable::SetInteractable>("SetInteractable");
}

// ---- Button ----------------------------------------------------------------------------------

void Button::OnStart() {
  ValidateListeners(*this, "onClick", onClickTargets, onClick);
  ValidateListeners(*this, "onPress", onPressTargets, onPress);
  ValidateListeners(*this, "onRelease", onReleaseTargets, onRelease);
}

void Button::Click() {
  // Checked again here because Click can be called without a press, and because an onRelease
  // listener may just have disabled the button.
  if (!IsInteractable()) return;
  if (Trace::enabled()) Trace::Emit("click", {{"path", gameObject().Path()}});
  InvokeListeners(*this, "onClick", onClickTargets, onClick);
  Clicked.Raise();
}

void Button::AddClickListener(GameObject* target, std::string call) {
  // Targets pair with calls by index. With two calls and no targets yet, this pads two default
  // entries so the new target lands at index 2 beside its call; surplus targets are cut off.
  onClickTargets.resize(onClick.size());
  onClickTargets.emplace_back(target);
  onClick.push_back(std::move(call));
}

void Button::PointerDown(const PointerEventData& ev) {
  over_ = true;
  if (!IsInteractable()) return;
  pressed_ = true;
  EventSystem::SetSelectedGameObject(&gameObject());
  // Set before the listeners run, so an onPress handler already finds the virtual button down.
  if (!virtualButton.empty()) Input::SetVirtualButton(virtualButton, true);
  CurrentPointerEventScope scope(ev);
  InvokeListeners(*this, "onPress", onPressTargets, onPress);
  Pressed.Raise();
}

void Button::PointerMove(const PointerEventData& ev) {
  over_ = rect().Contains(ev.position);
}

void Button::PointerUp(const PointerEventData& ev, bool over) {
  over_ = false;
  // A press refused because the button was not interactable ends here, with no release and no
  // click.
  if (!pressed_) return;
  CurrentPointerEventScope scope(ev);
  Release(over);
}

// Clears pressed_ before calling out, so a listener that disables the button does not cause a
// second release through PointerCancel. Interactability is not tested: a button disabled in
// mid-press still has to let go of its virtual button.
void Button::Release(bool click) {
  pressed_ = false;
  if (!virtualButton.empty()) Input::SetVirtualButton(virtualButton, false);
  InvokeListeners(*this, "onRelease", onReleaseTargets, onRelease);
  Released.Raise();
  if (click) Click();
}

IRON_REGISTER(Button) {
  t.Base<Selectable>();
  t.Field<&Button::onClick>("onClick");
  t.Field<&Button::onClickTargets>("onClickTargets");
  t.Field<&Button::onPress>("onPress");
  t.Field<&Button::onPressTargets>("onPressTargets");
  t.Field<&Button::onRelease>("onRelease");
  t.Field<&Button::onReleaseTargets>("onReleaseTargets");
  t.Field<&Button::virtualButton>("virtualButton");
  t.Op<&Button::Click>("Click");
}

// ---- Slider ----------------------------------------------------------------------------------

float Slider::normalizedValue() const {
  // Avoids dividing by zero on an empty range. A reversed range works: min 10, max 0, value 2.5
  // gives -7.5 / -10 = 0.75.
  if (maxValue == minValue) return 0;
  const float t = (value - minValue) / (maxValue - minValue);
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

void Slider::SetValueWithoutNotify(float v) {
  // std::clamp lets a NaN through: a handle drawn nowhere, and a NaN handed on to whoever stores
  // the value. Not a number is no value: the slider keeps the one it has (the scene's default).
  if (std::isnan(v)) return;
  // std::clamp needs its low bound first, so the ends are sorted for a reversed range: min 10, max
  // 0 and v = 12 store 10.
  value = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
}

void Slider::SetValue(float v) {
  const float before = value;
  SetValueWithoutNotify(v);
  // Compared after clamping, so pushing a slider already at its maximum further up, or passing
  // NaN, notifies nobody.
  if (value == before) return;
  InvokeListeners(*this, "onValueChanged", onValueChangedTargets, onValueChanged, Arg(value));
  ValueChanged.Raise(value);
}

void Slider::OnStart() {
  ValidateListeners(*this, "onValueChanged", onValueChangedTargets, onValueChanged);
}

// Maps a point to a fraction along the track, measured from the minValue end, then to a value. For
// x = 100, width 200 and a 0..10 range, a pointer at 150 gives 0.25 and so 2.5. Points past either
// end stick to that end, and a track with no length gives minValue.
void Slider::SetFromPointer(glm::vec2 p) {
  const Rect& r = rect();
  float t = 0;
  switch (direction) {
    case SliderDirection::LeftToRight:
      t = r.width > 0 ? (p.x - r.x) / r.width : 0;
      break;
    case SliderDirection::RightToLeft:
      t = r.width > 0 ? 1 - (p.x - r.x) / r.width : 0;
      break;
    case SliderDirection::BottomToTop:
      t = r.height > 0 ? (r.y + r.height - p.y) / r.height : 0;
      break;
    case SliderDirection::TopToBottom:
      t = r.height > 0 ? (p.y - r.y) / r.height : 0;
      break;
  }
  SetValue(minValue + std::clamp(t, 0.0f, 1.0f) * (maxValue - minValue));
}

void Slider::PointerDown(const PointerEventData& ev) {
  over_ = true;
  if (!IsInteractable()) return;
  pressed_ = true;
  EventSystem::SetSelectedGameObject(&gameObject());
  CurrentPointerEventScope scope(ev);
  SetFromPointer(ev.position);
}

void Slider::PointerMove(const PointerEventData& ev) {
  // Tested on each move, so a slider disabled in mid-drag stops following the pointer.
  if (!pressed_ || !IsInteractable()) return;
  CurrentPointerEventScope scope(ev);
  SetFromPointer(ev.position);
}

// Track, fill up to the value, and the handle at the value.
void Slider::Draw(DrawContext& ctx) {
  const Rect& r = rect();
  if (r.width <= 0 || r.height <= 0) return;
  const bool horizontal =
      direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
  const float thickness = horizontal ? r.height : r.width;
  const float t = normalizedValue();
  DrawRoundedRect(ctx.list, r, thickness * 0.5f, ToVec(trackColor) * ctx.tint, FillSpec{});
  FillSpec fill;
  fill.method = horizontal ? FillMethod::Horizontal : FillMethod::Vertical;
  fill.amount = t;
  // The fill has to grow from the minValue end, which is the right for RightToLeft and the top for
  // TopToBottom.
  fill.origin =
      direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom ? 1
                                                                                             : 0;
  DrawRoundedRect(ctx.list, r, thickness * 0.5f, ToVec(fillColor) * ctx.tint, fill);
  glm::vec2 at = r.center();
  // Inverse of SetFromPointer, so the handle sits under the pointer. BottomToTop with y = 50,
  // height 200 and t = 0.25 gives 200, which maps back to 0.25.
  switch (direction) {
    case SliderDirection::LeftToRight:
      at.x = r.x + t * r.width;
      break;
    case SliderDirection::RightToLeft:
      at.x = r.x + (1 - t) * r.width;
      break;
    case SliderDirection::BottomToTop:
      at.y = r.y + (1 - t) * r.height;
      break;
    case SliderDirection::TopToBottom:
      at.y = r.y + t * r.height;
      break;
  }
  // Only handleSize is multiplied by ctx.scale; the thickness comes from rect() and is used as it
  // is.
  const float diameter = handleSize > 0 ? handleSize * ctx.scale : thickness * kSliderHandleScale;
  DrawDisc(ctx.list, UiAtlas::Get().disc(), at, diameter * 0.5f, ToVec(handleColor) * ctx.tint);
}

IRON_REGISTER(Slider) {
  t.Base<Selectable>();
  t.Field<&Slider::value>("value");
  t.Field<&Slider::minValue>("minValue");
  t.Field<&Slider::maxValue>("maxValue");
  t.Field<&Slider::direction>("direction");
  t.Field<&Slider::trackColor>("trackColor");
  t.Field<&Slider::fillColor>("fillColor");
  t.Field<&Slider::handleColor>("handleColor");
  t.Field<&Slider::handleSize>("handleSize");
  t.Field<&Slider::onValueChanged>("onValueChanged");
  t.Field<&Slider::onValueChangedTargets>("onValueChangedTargets");
  t.Op<&Slider::SetValue>("SetValue");
}

// ---- DragArea --------------------------------------------------------------------------------

void DragArea::OnStart() {
  ValidateListeners(*this, "onBeginDrag", onBeginDragTargets, onBeginDrag);
  ValidateListeners(*this, "onDrag", onDragTargets, onDrag);
  ValidateListeners(*this, "onEndDrag", onEndDragTargets, onEndDrag);
}

// A press alone is not a drag: onBeginDrag waits for the first non-zero movement.
void DragArea::PointerDown(const PointerEventData& ev) {
  pending_ = glm::vec2(0);
  event_ = ev;
  dragging = false;
}

void DragArea::PointerMove(const PointerEventData& ev) {
  // Moves are summed and sent as one drag: (3, 0) and (2, 1) become (5, 1), with the other event
  // data taken from the latest move.
  pending_ += ev.delta;
  event_ = ev;
}

void DragArea::PointerUp(const PointerEventData& ev, bool over) {
  pending_ += ev.delta;
  event_ = ev;
  // Sends leftover movement before the end, so a press, move and release between two
  // EndOfPointerEvents calls still gives begin, drag and end in order.
  if (pending_ != glm::vec2(0)) SendDrag();
  if (!dragging) return;
  dragging = false;
  PointerEventData end = event_;
  end.delta = glm::vec2(0);
  CurrentPointerEventScope scope(end);
  InvokeListeners(*this, "onEndDrag", onEndDragTargets, onEndDrag);
  EndedDrag.Raise(end);
}

void DragArea::PointerCancel() {
  // Taken away mid-drag (the panel was hidden): the drag is dropped without an end event, as
  // the game's camera rigs expect (their drag flag stays set until the next
  // drag ends).
  pending_ = glm::vec2(0);
  dragging = false;
  delta = glm::vec2(0);
}

void DragArea::EndOfPointerEvents() {
  if (pending_ != glm::vec2(0) && pointerId() >= 0) SendDrag();
  // Keeps delta readable for one round. After a drag sent by PointerUp, this call only clears the
  // flag and the next one zeroes delta.
  if (!sentThisFrame_) delta = glm::vec2(0);
  sentThisFrame_ = false;
}

void DragArea::SendDrag() {
  event_.delta = pending_;
  delta = pending_;
  // Emptied before the listeners run, so the same movement is not sent twice. The begin event
  // carries the same delta as the first drag event.
  pending_ = glm::vec2(0);
  sentThisFrame_ = true;
  CurrentPointerEventScope scope(event_);
  if (!dragging) {
    dragging = true;
    InvokeListeners(*this, "onBeginDrag", onBeginDragTargets, onBeginDrag);
    BeganDrag.Raise(event_);
  }
  InvokeListeners(*this, "onDrag", onDragTargets, onDrag);
  Dragged.Raise(event_);
}

IRON_REGISTER(DragArea) {
  t.Field<&DragArea::delta>("delta");
  t.Field<&DragArea::dragging>("dragging");
  t.Field<&DragArea::onBeginDrag>("onBeginDrag");
  t.Field<&DragArea::onBeginDragTargets>("onBeginDragTargets");
  t.Field<&DragArea::onDrag>("onDrag");
  t.Field<&DragArea::onDragTargets>("onDragTargets");
  t.Field<&DragArea::onEndDrag>("onEndDrag");
  t.Field<&DragArea::onEndDragTargets>("onEndDragTargets");
}

// ---- Joystick --------------------------------------------------------------------------------

glm::vec2 Joystick::Shape(glm::vec2 raw) const {
  // The locked axis is dropped before measuring, so it cannot lift the stick out of the dead zone.
  // Longer vectors are cut to length 1, (3, 4) becoming (0.6, 0.8); those between the dead zone
  // and 1 pass unscaled.
  if (axisOptions == AxisOptions::Horizontal) raw.y = 0;
  if (axisOptions == AxisOptions::Vertical) raw.x = 0;
  const float len = glm::length(raw);
  if (len < deadZone || len == 0) return glm::vec2(0);
  return len > 1 ? raw / len : raw;
}

void Joystick::PointerDown(const PointerEventData& ev) {
  // Must come before PointerMove, which ignores a joystick that is not held. A press off centre
  // therefore deflects the stick at once.
  held_ = true;
  PointerMove(ev);
}

void Joystick::PointerMove(const PointerEventData& ev) {
  const Rect& r = rect();
  // Half the shorter side means full deflection: in a 200 x 160 rect the radius is 80, so 40 px
  // right of centre reads 0.5.
  const float radius = std::min(r.width, r.height) * 0.5f;
  if (!held_ || radius <= 0) return;
  glm::vec2 raw = (ev.position - r.center()) / radius;
  raw.y = -raw.y;  // up is positive
  input = Shape(raw);
}

void Joystick::PointerUp(const PointerEventData&, bool) {
  held_ = false;
  input = glm::vec2(0);
}

void Joystick::EndOfPointerEvents() {
  // A held pointer takes precedence over the device stick, which goes through the same axis lock
  // and dead zone.
  if (!held_) input = followDevices ? Shape(Input::GetDeviceStick()) : glm::vec2(0);
  WriteAxes(input);
}

void Joystick::WriteAxes(glm::vec2 v) {
  if (!horizontalAxis.empty()) Input::SetVirtualAxis(horizontalAxis, v.x);
  if (!verticalAxis.empty()) Input::SetVirtualAxis(verticalAxis, v.y);
  wroteAxes_ = true;
}

void Joystick::OnDisable() {
  Control::OnDisable();
  // Repeated here because Control::OnDisable does nothing without a pointer, while input may still
  // hold a device stick's value.
  held_ = false;
  input = glm::vec2(0);
  if (wroteAxes_) WriteAxes(glm::vec2(0));
  // Has to follow WriteAxes, which sets the flag again. The zeros replace the last deflection in
  // the named axes.
  wroteAxes_ = false;
}

// A translucent disc with a ring round it, and the handle.
void Joystick::Draw(DrawContext& ctx) {
  const Rect& r = rect();
  const float radius = std::min(r.width, r.height) * 0.5f;
  if (radius <= 0) return;
  const UiAtlas& atlas = UiAtlas::Get();
  const glm::vec4 base = ToVec(baseColor) * ctx.tint;
  DrawDisc(ctx.list, atlas.disc(), r.center(), radius, base);
  // The ring gets twice the disc's opacity, capped at 1: with a white tint, a base alpha of 0.3
  // gives 0.6.
  DrawDisc(ctx.list, atlas.ring(), r.center(), radius,
           glm::vec4(1, 1, 1, std::min(1.0f, base.a * 2)) * ctx.tint);
  // Flips y back, since input counts up as positive and the screen counts down. With radius 80 and
  // handleRange 0.5, full right moves the handle 40 px.
  const glm::vec2 offset = glm::vec2(input.x, -input.y) * radius * handleRange;
  DrawDisc(ctx.list, atlas.disc(), r.center() + offset, radius * handleSizeRatio,
           ToVec(handleColor) * ctx.tint);
}

IRON_REGISTER(Joystick) {
  t.Field<&Joystick::handleRange>("handleRange");
  t.Field<&Joystick::deadZone>("deadZone");
  t.Field<&Joystick::axisOptions>("axisOptions");
  t.Field<&Joystick::followDevices>("followDevices");
  t.Field<&Joystick::horizontalAxis>("horizontalAxis");
  t.Field<&Joystick::verticalAxis>("verticalAxis");
  t.Field<&Joystick::baseColor>("baseColor");
  t.Field<&Joystick::handleColor>("handleColor");
  t.Field<&Joystick::handleSizeRatio>("handleSizeRatio");
  t.Field<&Joystick::input>("input");
}

}  // namespace iron::ui

// engine/ui/controls.h — the controls a player touches: buttons (click, and press / release for
// hold-to-fire), sliders, drag areas (camera panels) and the on-screen joystick.
//
// Every control can be bound two ways: from data, by listener lists of "Component.Operation"
// calls (see listeners.h), and from C++, by its events (Clicked, Pressed, Released,
// ValueChanged, BeganDrag, Dragged, EndedDrag). Listener lists run before the C++ events.
#pragma once

#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/reflect.h"
#include "engine/ui/element.h"

namespace iron::ui {

// A control with an interactable flag and the look that goes with it: the whole subtree (the
// button's image and its label) is tinted while pressed and dimmed while not interactable.
class Selectable : public Control {
  IRON_COMPONENT(Selectable)

 public:
  bool interactable = true;
  Color pressedTint{0.78f, 0.78f, 0.78f, 1.0f};   // [0..1] multiplies the subtree while held
  Color disabledTint{0.55f, 0.55f, 0.55f, 0.6f};  // [0..1] multiplies it while not interactable

  void SetInteractable(bool on) { interactable = on; }
  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  bool IsSelectable() const override { return true; }
  // The colour multiplier this control gives its subtree now.
  glm::vec4 SubtreeTint() const override;
  // Held by a pointer that is over it.
  bool isPressed() const { return pressed_ && over_; }

 protected:
  bool pressed_ = false;  // went down while interactable, not yet up
  bool over_ = false;     // the pointer that holds it is over it
};

// A push button. A pointer that goes down on it (interactable) presses it: onPress, Pressed,
// and the virtual button `virtualButton` goes down. When the pointer goes up: onRelease,
// Released, the virtual button goes up, and if the pointer is still over the button and it is
// still interactable, onClick and Clicked. A non-interactable button swallows pointers and does
// nothing. Disabling a held button releases it (no click), so a fire button never sticks.
class Button final : public Selectable {
  IRON_COMPONENT(Button)

 public:
  std::vector<std::string> onClick;  // calls, see listeners.h
  std::vector<Ref<GameObject>> onClickTargets;
  std::vector<std::string> onPress;
  std::vector<Ref<GameObject>> onPressTargets;
  std::vector<std::string> onRelease;
  std::vector<Ref<GameObject>> onReleaseTargets;
  std::string virtualButton;  // a virtual button of Input held with this one ("Jump"); "" none

  Event<> Clicked;
  Event<> Pressed;
  Event<> Released;

  // A click as a tap would give it (operation "Click"): nothing when not interactable.
  void Click();
  // Adds a click listener entry (`target` null: this object).
  void AddClickListener(GameObject* target, std::string call);

  void OnStart() override;
  void PointerDown(const PointerEventData& ev) override;
  void PointerMove(const PointerEventData& ev) override;
  void PointerUp(const PointerEventData& ev, bool over) override;

 private:
  void Release(bool click);
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

// A value between minValue and maxValue, set by pressing and dragging along the track. Draws its
// own track, fill and round handle. SetValue (and the player) report changes to onValueChanged
// (an operation that takes a float gets the value) and ValueChanged; writing `value` directly
// reports nothing.
class Slider final : public Selectable {
  IRON_COMPONENT(Slider)

 public:
  float value = 0;
  float minValue = 0;
  float maxValue = 1;
  SliderDirection direction = SliderDirection::LeftToRight;
  Color trackColor{0.12f, 0.14f, 0.18f, 0.85f};
  Color fillColor{0.25f, 0.65f, 1.0f, 1.0f};
  Color handleColor{1, 1, 1, 1};
  float handleSize = 0;  // [reference units] handle diameter; 0: 1.6 times the track's thickness
  std::vector<std::string> onValueChanged;
  std::vector<Ref<GameObject>> onValueChangedTargets;

  Event<float> ValueChanged;

  void SetValue(float v);               // clamped; reports a change; a NaN leaves the value as it is
  void SetValueWithoutNotify(float v);  // clamped; silent; a NaN leaves the value as it is
  float normalizedValue() const;        // [0..1]

  void OnStart() override;
  void PointerDown(const PointerEventData& ev) override;
  void PointerMove(const PointerEventData& ev) override;
  void Draw(DrawContext& ctx) override;

 private:
  void SetFromPointer(glm::vec2 position);
};

// An area that reports finger drags (a camera panel). While a pointer that went down on it
// moves, it sends at most one drag event per frame with the frame's whole movement: `delta` in
// pixels, +y up. The first movement begins the drag (onBeginDrag, BeganDrag); each frame with
// movement gives onDrag and Dragged; the pointer going up ends it (onEndDrag, EndedDrag).
// `delta` reads the movement of this frame (0 when the finger rests). Draws nothing.
// Hidden mid-drag, it drops the drag without an end event (as the game's cameras
// expect: their drag flag stays set until the next drag ends).
class DragArea final : public Control {
  IRON_COMPONENT(DragArea)

 public:
  glm::vec2 delta{0};     // [px] this frame's movement, +y up (written by the UI)
  bool dragging = false;  // a drag is in progress (written by the UI)
  std::vector<std::string> onBeginDrag;
  std::vector<Ref<GameObject>> onBeginDragTargets;
  std::vector<std::string> onDrag;
  std::vector<Ref<GameObject>> onDragTargets;
  std::vector<std::string> onEndDrag;
  std::vector<Ref<GameObject>> onEndDragTargets;

  Event<const PointerEventData&> BeganDrag;
  Event<const PointerEventData&> Dragged;
  Event<const PointerEventData&> EndedDrag;

  void OnStart() override;
  void PointerDown(const PointerEventData& ev) override;
  void PointerMove(const PointerEventData& ev) override;
  void PointerUp(const PointerEventData& ev, bool over) override;
  void EndOfPointerEvents() override;

 protected:
  void PointerCancel() override;

 private:
  void SendDrag();
  glm::vec2 pending_{0};  // [px] movement not yet reported, +y up
  PointerEventData event_;
  bool sentThisFrame_ = false;
};

enum class AxisOptions { Both, Horizontal, Vertical };

// A fixed on-screen stick. A finger that goes down on it drags the handle; the value is the
// handle's offset over the stick's radius, each axis in -1..1 (+y up), with the dead zone read
// as rest. With no finger on it, it follows the keyboard, the gamepad and the scripted stick
// (Input::GetDeviceStick), so the handle shows those too. Each frame it writes its value to the
// virtual axes `horizontalAxis` and `verticalAxis` (empty: not written).
class Joystick final : public Control {
  IRON_COMPONENT(Joystick)

 public:
  float handleRange = 1;  // [0..1] how far the handle may leave the centre, in radii
  float deadZone = 0.1f;  // [0..1] deflections below this read as 0
  AxisOptions axisOptions = AxisOptions::Both;
  bool followDevices = true;  // read keys / gamepad / scripted stick when no finger is on it
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  Color baseColor{1, 1, 1, 0.3f};
  Color handleColor{1, 1, 1, 0.85f};
  float handleSizeRatio = 0.45f;  // [0..1] handle diameter over the stick's
  glm::vec2 input{0};             // the value (written by the UI)

  float Horizontal() const { return input.x; }  // [-1..1] right positive
  float Vertical() const { return input.y; }    // [-1..1] up positive
  glm::vec2 Direction() const { return input; }

  void OnDisable() override;
  void PointerDown(const PointerEventData& ev) override;
  void PointerMove(const PointerEventData& ev) override;
  void PointerUp(const PointerEventData& ev, bool over) override;
  void EndOfPointerEvents() override;
  void Draw(DrawContext& ctx) override;

 private:
  glm::vec2 Shape(glm::vec2 raw) const;  // axis options, length cap, dead zone
  void WriteAxes(glm::vec2 v);
  bool held_ = false;
  bool wroteAxes_ = false;
};

}  // namespace iron::ui

IRON_ENUM(iron::ui::SliderDirection, {"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2},
          {"TopToBottom", 3});
IRON_ENUM(iron::ui::AxisOptions, {"Both", 0}, {"Horizontal", 1}, {"Vertical", 2});

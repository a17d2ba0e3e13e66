// engine/input/input.h — what the player's fingers, mouse, keyboard and gamepad are doing, read
// once per frame (step 1), and the touch-input layer of named virtual buttons and axes.
//
//   float h = iron::Input::GetAxis("Horizontal");   // -1..1: keyboard, gamepad, stick, joystick
//   if (iron::Input::GetButtonDown("Jump")) ...      // space, gamepad A, or an on-screen button
//   if (iron::Input::GetKey("C")) ...                // crouch
//
// Sources of an axis ("Horizontal", "Vertical"): keys (A/D and Left/Right, W/S and Up/Down), the
// gamepad's left stick, the scripted stick (`stick X Y`, SetStick) and the virtual value that an
// on-screen control writes (the joystick). GetAxis gives the one of largest magnitude.
// A button ("Jump", "Crouch", "Fire1", "Submit", "Cancel", or any name an on-screen control
// presses) is held while any of its sources holds it; it goes down in the frame the first source
// presses it and up in the frame the last one lets go (both in one frame for a quick tap).
//
// Pointers: the mouse's left button is pointer 0; each finger is a pointer of its own (ids from
// 1); scripted pointers use the ids the caller gives (the scenario runner uses 1000 and up).
// Positions are window pixels, origin top-left, +y down.
//
// Everything is read by InputSystem::FrameStart: SDL events are polled (only when SDL's event
// subsystem is initialised, i.e. a window exists), then the injected events are applied, in the
// order they were injected. So injected input takes effect in the next frame, as real input would.
// Depends on core (System) and, inside input.cpp only, SDL2.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/world.h"

namespace iron {

enum class PointerEventType { Down, Move, Up, Cancel };

// One pointer event of this frame, in arrival order. The UI consumes these.
struct PointerEvent {
  PointerEventType type;
  int id;              // pointer id (0 mouse, 1.. fingers, caller's ids for injected pointers)
  glm::vec2 position;  // [px] window
};

// A pointer that is down (or went up this frame).
struct PointerState {
  int id = 0;
  glm::vec2 position{0};       // [px] window
  glm::vec2 pressPosition{0};  // [px] where it went down
  glm::vec2 delta{0};          // [px] movement during this frame (+y down)
  bool down = false;           // held now
  bool pressedThisFrame = false;
  bool releasedThisFrame = false;
};

class Input {
 public:
  // ---- virtual axes and buttons ----
  static float GetAxis(std::string_view name);  // [-1..1]; 0 for unknown names
  // Only the devices (keys, gamepad, scripted stick), not what on-screen controls write: the
  // joystick reads this to follow the keyboard when no finger is on it.
  static glm::vec2 GetDeviceStick();  // (Horizontal, Vertical) [-1..1]
  static bool GetButton(std::string_view name);
  static bool GetButtonDown(std::string_view name);
  static bool GetButtonUp(std::string_view name);
  // On-screen controls write these (the joystick its axes, a jump button "Jump").
  static void SetVirtualAxis(std::string_view name, float value);  // clamped to [-1..1]
  static void SetVirtualButton(std::string_view name, bool down);
  // The scripted stick of scenarios and bots: acts as a gamepad stick until set back to (0, 0).
  static void SetStick(glm::vec2 value);  // [-1..1] each

  // ---- keys, by name: "A".."Z", "0".."9", "Space", "Return", "Escape", "Tab", "Backspace",
  // "Left", "Right", "Up", "Down", "LeftShift", "RightShift", "LeftCtrl", "RightCtrl",
  // "LeftAlt", "RightAlt", "F1".."F12" (any case). Unknown names read as not held.
  static bool GetKey(std::string_view name);
  static bool GetKeyDown(std::string_view name);
  static bool GetKeyUp(std::string_view name);
  static bool IsKeyName(std::string_view name);

  // ---- pointers ----
  static const std::vector<PointerEvent>& pointerEvents();  // this frame's, in order
  static const std::vector<PointerState>& pointers();       // down now or released this frame
  static glm::vec2 mousePosition();                         // [px]
  static bool GetMouseButton(int button);                   // 0 left, 1 right, 2 middle
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);

  // ---- screen ----
  // The window's size in pixels; with no window, a virtual screen (default 1280x720).
  static glm::ivec2 screenSize();
  static void SetScreenSize(
      glm::ivec2 size);                       // each >= 1; a window's own size wins when it changes
  static Event<glm::ivec2>& ScreenResized();  // raised when the size changes

  // ---- application ----
  // The window was closed, or Device::Quit() was called. The app loop reads it.
  static bool quitRequested();
  static void RequestQuit();
  // The window lost the focus, or was minimised or hidden: lets go of every held input and raises
  // AppFocus::Lost (engine/core/app_focus.h). The window's events call it once per loss.
  static void LoseFocus();

  // ---- injection (tests, scenarios, bots); applied at the next FrameStart ----
  static void InjectPointerDown(int id, glm::vec2 position);
  static void InjectPointerMove(int id, glm::vec2 position);
  static void InjectPointerUp(int id, glm::vec2 position);
  static bool InjectKey(std::string_view name, bool down);  // false for an unknown key name

  // Frames read so far (grows at each FrameStart).
  static uint64_t frame();
  // Forgets every state (pointers, keys, virtual values, quit flag). For tests and new worlds.
  static void Reset();
};

// Reads the input at the start of each frame. Add it to the world before every other system.
class InputSystem final : public System {
 public:
  static constexpr int kOrder = -1000;
  InputSystem();
  ~InputSystem() override;
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;
  void FrameStart() override;
};

}  // namespace iron

// Why one static Input rather than an object per world: input comes from one window and one
// player, and game code reads it from everywhere (a physics step, an animation event). The
// scripted stick is a device of its own, not a virtual axis, so that the on-screen joystick shows
// it (its handle moves) exactly as it shows the keyboard.

// engine/ui/ui_system.h — runs the UI each frame: lays the canvases out, hands the frame's
// pointer events to the controls under them, and draws everything into iron::CurrentOverlay().
//
//   FrameStart (after InputSystem):  layout when pointer events came (or nothing draws the
//                                    UI); the events, in order, to the controls; then every
//                                    control's end-of-events step (drags, joystick)
//   Render (before the renderer):    layout (game code moved things); the overlay
// So a frame without touches lays the tree out once, and a headless frame (overlay not drawn:
// OverlayDrawn() is false and drawList is WhenDrawn) once, in FrameStart, with no overlay built.
// A layout walks the tree (activity, components, children) only when the world's
// hierarchySerial() or the root canvases changed since the last walk; otherwise it goes over the
// objects that walk found, reading again their rect fields, canvas scales, tints and hit flags.
// The screen is Input::screenSize(). Add it to the world after InputSystem and before the renderer:
//   world.AddSystem(&ui, UiSystem::kOrder);
// Cost: a full game HUD (~40 objects, ~15 labels) lays out and draws in about 20 us (bench/ui).
#pragma once

#include <glm/glm.hpp>
#include <unordered_map>
#include <vector>

#include "engine/core/ref.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/element.h"

namespace iron::ui {

class Canvas;
class RectTransform;

class UiSystem final : public System {
 public:
  static constexpr int kOrder = -900;

  UiSystem();
  ~UiSystem() override;
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;
  // The running UI system, or null.
  static UiSystem* current();

  void FrameStart() override;
  void Render() override;

  // Lays every canvas out now (rects of elements are then current).
  void Layout();
  // What a pointer at `position` [px] hits: the top-most raycast target's object, and the
  // control that would take the pointer (on it or its nearest parent); nulls for empty screen.
  struct Hit {
    GameObject* object = nullptr;
    Control* control = nullptr;
  };
  Hit Raycast(glm::vec2 position) const;
  // The rect of `object` at the last layout. False when it was not laid out (inactive, or not
  // under a canvas).
  bool RectOf(const GameObject& object, Rect* out) const;
  // Objects laid out at the last layout.
  size_t nodeCount() const { return nodes_.size(); }

  // When Render builds the overlay: Always (tools, tests that read it), WhenDrawn (the program:
  // only while a renderer draws it), Never.
  enum class DrawList { Always, WhenDrawn, Never };
  DrawList drawList = DrawList::Always;
  // Layout passes since this system was made (for the benchmarks and tests).
  uint64_t layoutCount() const { return layouts_; }
  // Of those, the ones that walked the tree (its shape had changed since the last walk); the
  // others recomputed the rects and tints of the objects found by that walk.
  uint64_t walkCount() const { return walks_; }

 private:
  struct Node {
    GameObject* object;
    Rect rect;
    float scale;
    glm::vec4 tint;
    int parent;      // index in nodes_, -1 for a canvas
    uint32_t first;  // elements in elems_
    uint32_t count;
    Control* control;  // the first enabled control on the object
    bool raycast;      // some element is a raycast target
    RectTransform* rt;  // its own, if any
    Canvas* canvas;     // for a root canvas's node: that canvas
  };
  struct Track {
    int id;
    Ref<Control> control;  // the control that took the pointer (none: empty screen or swallowed)
    glm::vec2 last;        // [px]
    glm::vec2 press;       // [px]
  };

  // `root`: the root canvas on `t`, null below it.
  void Walk(Transform& t, const Rect& parentRect, float scale, int parent, glm::vec4 tint,
            Canvas* root);
  void Replay(glm::vec2 screen);
  Rect Place(const RectTransform& rt, const Rect& parent, float scale) const;
  void Settle(Node& n);
  void Dispatch(const PointerEvent& e);
  Track* FindTrack(int id);

  std::vector<Node> nodes_;
  std::vector<Element*> elems_;
  std::vector<Canvas*> roots_;
  std::vector<Track> tracks_;
  Element* AsElement(Component& c);
  std::unordered_map<const TypeInfo*, bool> elementTypes_;  // is the type a UI element
  std::vector<Ref<Control>> controls_;  // of the last layout, for their end-of-events step
  uint64_t layouts_ = 0;
  uint64_t walks_ = 0;
  // The scene's shape at the last walk: while it holds (same world, same hierarchy serial, same
  // root canvases), a layout replays the nodes found then instead of walking the tree again.
  const World* walkedWorld_ = nullptr;
  uint64_t walkedSerial_ = 0;
  std::vector<Canvas*> walkedRoots_;
  bool laidOut_ = false;  // Render laid the tree out last frame, so FrameStart may skip it
  bool BuildsOverlay() const;
  bool dirty_ = false;  // listeners ran since the last layout: the tree may have changed
  Rect safe_;           // [px] the screen's safe area at the last layout
};

// What the program sets up for the player's input and the UI: both systems, added to the world
// in their order on construction and removed on destruction. The app module owns one:
//   runtime = std::make_unique<ui::UiRuntime>(world, {options.width, options.height});
// and keeps running while !Input::quitRequested().
class UiRuntime {
 public:
  UiRuntime(World& world,
            glm::ivec2 headlessScreen = {1280, 720});  // [px] until a window says otherwise
  ~UiRuntime();
  UiRuntime(const UiRuntime&) = delete;
  UiRuntime& operator=(const UiRuntime&) = delete;

 private:
  World& world_;
  InputSystem input_;
  UiSystem ui_;
};

}  // namespace iron::ui

// A real World with the input and UI systems on a virtual 1280x720 screen, helpers to build UI
// trees in code, and a component that records the operations controls call on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/controls.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"

namespace iron::ui::testing {

// Records each call as "Op" or "Op:arg".
class Recorder : public Component {
  IRON_COMPONENT(Recorder)

 public:
  std::vector<std::string> calls;
  void Ping() { calls.push_back("Ping"); }
  void Level(int n) { calls.push_back("Level:" + std::to_string(n)); }
  void Volume(float v) { calls.push_back("Volume:" + std::to_string(v)); }
  void Say(std::string s) { calls.push_back("Say:" + s); }
  void OnFirePressed() { calls.push_back("OnFirePressed"); }
  void OnFireRelse() { calls.push_back("OnFireRelse"); }
  void OnDrag() { calls.push_back("OnDrag"); }
  void OnEndDrag() { calls.push_back("OnEndDrag"); }
};

class UiTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  UiTest() {
    Input::Reset();
    Input::SetScreenSize({1280, 720});
    world.AddSystem(&input, InputSystem::kOrder);
    world.AddSystem(&ui, UiSystem::kOrder);
  }
  ~UiTest() override {
    world.RemoveSystem(&ui);
    world.RemoveSystem(&input);
  }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }

  // A canvas at the reference resolution 1280x720.
  GameObject* MakeCanvas(const char* name = "Canvas", int sortOrder = 0) {
    GameObject* o = world.CreateObject(name);
    auto* c = o->AddComponent<Canvas>();
    c->sortOrder = sortOrder;
    return o;
  }

  // A fixed-size rect at an anchor point of its parent.
  GameObject* MakeRect(const char* name, GameObject* parent, glm::vec2 anchor, glm::vec2 position,
                       glm::vec2 size, glm::vec2 pivot = {0.5f, 0.5f}) {
    GameObject* o = world.CreateObject(name, &parent->transform());
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchored(anchor, position, size);
    rt->pivot = pivot;
    return o;
  }

  // A button with an image at a fixed place, calling `call` on `target` when clicked.
  Button* MakeButton(const char* name, GameObject* parent, glm::vec2 centre,
                     glm::vec2 size = {100, 60}) {
    GameObject* o = MakeRect(name, parent, {0, 0}, centre, size);
    o->AddComponent<Image>();
    return o->AddComponent<Button>();
  }

  Rect RectOf(GameObject* o) {
    ui.Layout();
    Rect r;
    EXPECT_TRUE(ui.RectOf(*o, &r)) << o->Path() << " was not laid out";
    return r;
  }

  // A tap: down, a frame, up, a frame.
  void Tap(glm::vec2 p, int id = 1) {
    Input::InjectPointerDown(id, p);
    Frames();
    Input::InjectPointerUp(id, p);
    Frames();
  }

  World world;
  InputSystem input;
  UiSystem ui;
};

}  // namespace iron::ui::testing

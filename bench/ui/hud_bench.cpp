// The game HUD's UI cost per frame: layout, pointer dispatch and the overlay of a full HUD
// (three kill counters, a health bar, twelve labelled buttons, the joystick, a camera drag
// panel, a minimap frame and hidden pause / win panels). Budget: 0.2 ms per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/overlay.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"

namespace iron::ui {
namespace {

// The constructor builds the whole HUD once, and each Frame() then runs over that same scene.
// counters and health point at components inside world, so a benchmark can change them between
// frames without a lookup; they must not be used after the Hud is gone.
struct Hud {
  World world;
  UiSystem ui;
  Text* counters[3] = {};
  Image* health = nullptr;

  // The parent is dereferenced, so it must not be null. The returned object carries a
  // RectTransform only; the caller adds whatever draws or takes input.
  GameObject* Rect(const char* name, GameObject* parent, glm::vec2 anchor, glm::vec2 pos,
                   glm::vec2 size) {
    GameObject* o = world.CreateObject(name, &parent->transform());
    o->AddComponent<RectTransform>()->SetAnchored(anchor, pos, size);
    return o;
  }
  // The text's rectangle is stretched over the parent, so its box follows the parent's size and no
  // position is needed here.
  Text* Label(GameObject* parent, const std::string& text, float size) {
    GameObject* o = world.CreateObject("Label", &parent->transform());
    o->AddComponent<RectTransform>()->SetStretched();
    auto* t = o->AddComponent<Text>();
    t->text = text;
    t->fontSize = size;
    return t;
  }

  Hud() {
    // Input is static and outlives a Hud, so each new scene resets it before giving the screen
    // size the layout is measured against.
    Input::Reset();
    Input::SetScreenSize({1280, 720});
    GameObject* canvas = world.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* drag = world.CreateObject("CameraPanel", &canvas->transform());
    drag->AddComponent<RectTransform>()->SetStretched(400, 0, 0, 0);
    drag->AddComponent<DragArea>();

    GameObject* top = Rect("TopBar", canvas, {0.5f, 0}, {0, 40}, {1240, 70});
    top->AddComponent<Image>()->color = Color{0, 0, 0, 0.4f};
    top->GetComponent<Image>()->cornerRadius = 12;
    const char* names[3] = {"Soldiers", "Vehicles", "Drones"};
    for (int i = 0; i < 3; ++i) {
      // Boxes 180 wide are placed 200 apart, at x = 120, 320 and 520, which leaves 20 between
      // neighbours.
      GameObject* box = Rect(names[i], top, {0, 0.5f}, {120.0f + 200 * i, 0}, {180, 50});
      box->AddComponent<Image>()->cornerRadius = 8;
      counters[i] = Label(box, "0 / 12", 24);
    }
    GameObject* bar = Rect("HealthBack", top, {1, 0.5f}, {-180, 0}, {300, 24});
    bar->AddComponent<Image>()->color = Color{0.2f, 0.2f, 0.2f, 1};
    // The fill has the same 300 x 24 size as its backing bar, so fillAmount alone decides how much
    // of the bar shows.
    GameObject* fill = Rect("HealthBar", bar, {0.5f, 0.5f}, {0, 0}, {300, 24});
    health = fill->AddComponent<Image>();
    health->fillMethod = FillMethod::Horizontal;
    health->color = Color{0.2f, 0.9f, 0.3f, 1};

    const char* buttons[12] = {"Fire",     "Missile", "Jump",   "Smash", "ToCar", "ToFlyingCar",
                               "ToDragon", "Pause",   "Crouch", "Use",   "Zoom",  "Map"};
    for (int i = 0; i < 12; ++i) {
      // Four columns by three rows, counted from the bottom right corner. Button 5 has i % 4 = 1
      // and i / 4 = 1, so it sits at (-180, -180); a pitch of 110 leaves 14 between the 96-wide
      // buttons.
      GameObject* b = Rect(buttons[i], canvas, {1, 1},
                           {-70.0f - 110 * (i % 4), -70.0f - 110 * (i / 4)}, {96, 96});
      auto* img = b->AddComponent<Image>();
      img->cornerRadius = 20;
      b->AddComponent<Button>();
      Label(b, buttons[i], 16);
      if (i == 1) {  // the missile button's cooldown sweep and countdown
        GameObject* sweep = Rect("Cooldown", b, {0.5f, 0.5f}, {0, 0}, {96, 96});
        auto* s = sweep->AddComponent<Image>();
        s->fillMethod = FillMethod::Radial360;
        s->fillAmount = 0.6f;
        s->color = Color{0, 0, 0, 0.5f};
      }
    }
    GameObject* stick = Rect("Joystick", canvas, {0, 1}, {170, -170}, {240, 240});
    stick->AddComponent<Joystick>();
    GameObject* map = Rect("Minimap", canvas, {0, 0}, {110, 170}, {180, 180});
    map->AddComponent<Image>()->sprite = "circle";
    for (const char* panel : {"PausePanel", "WinPanel", "LosePanel"}) {
      GameObject* p = Rect(panel, canvas, {0.5f, 0.5f}, {0, 0}, {600, 400});
      p->AddComponent<Image>()->cornerRadius = 24;
      Label(p, panel, 40);
      for (int k = 0; k < 3; ++k)
        Rect("Btn", p, {0.5f, 1}, {-180.0f + 180 * k, -60}, {150, 60})->AddComponent<Button>();
      // The panels and their children stay in the world but inactive, so the measured frame
      // includes what hidden objects cost.
      p->SetActive(false);
    }
  }

  // Only the UI system runs here, without world.Frame(), so the timing holds no other system's
  // work. FrameStart() comes first, since Render() draws what it prepared.
  void Frame() {
    ui.FrameStart();
    ui.Render();
  }
};

// Labels that stay as they are (most frames).
void BM_HudFrame(benchmark::State& state) {
  Hud hud;
  // One untimed frame takes the first-time work, such as the initial layout, out of the
  // measurement.
  hud.Frame();
  for (auto _ : state) {
    hud.Frame();
    benchmark::DoNotOptimize(CurrentOverlay().vertices.data());
  }
  // Read once after the loop, so these figures describe the last frame and are not sums over the
  // iterations.
  state.counters["vertices"] = double(CurrentOverlay().vertices.size());
  state.counters["batches"] = double(CurrentOverlay().batches.size());
  state.counters["objects"] = double(hud.ui.nodeCount());
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

// Every counter and the health bar change every frame (the worst case: three re-layouts).
void BM_HudFrameChangingLabels(benchmark::State& state) {
  Hud hud;
  hud.Frame();
  int n = 0;
  std::string texts[3];
  for (auto _ : state) {
    ++n;
    for (int i = 0; i < 3; ++i) {
      // Each text differs from its previous one: the first frame gives 1, 2 and 3, the next 2, 3
      // and 4. The number wraps from 99 to 0, so the text's length changes as well.
      texts[i] = std::to_string((n + i) % 100) + " / 12";
      hud.counters[i]->text = texts[i];
    }
    // Runs from 0.01 to 0.99, then drops to 0 at every hundredth frame.
    hud.health->fillAmount = float(n % 100) / 100.0f;
    hud.Frame();
    benchmark::DoNotOptimize(CurrentOverlay().vertices.data());
  }
}
BENCHMARK(BM_HudFrameChangingLabels)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace iron::ui

// Start-up of input and the UI: pointers, keys and virtual axes first in every frame, the
// overlay built just before the renderer draws it. The atlas (its shapes drawn) and the font are
// made ahead, while the window opens. --safe-area L,T,R,B tries the layout on a screen with a
// notch or rounded corners: insets in pixels from each edge that no control may use.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/app/app.h"
#include "engine/input/input.h"
#include "engine/ui/atlas.h"
#include "engine/ui/font.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"

namespace iron {
namespace {
std::unique_ptr<ui::UiRuntime> g_ui;

bool ParseSafeArea(const std::string& value, std::string* error) {
  int l = 0, t = 0, r = 0, b = 0;
  char extra = 0;
  if (std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &l, &t, &r, &b, &extra) != 4 || l < 0 || t < 0 ||
      r < 0 || b < 0 || l > 2000 || t > 2000 || r > 2000 || b > 2000) {
    *error = "--safe-area takes four whole numbers of pixels 0..2000, LEFT,TOP,RIGHT,BOTTOM (e.g. 90,0,90,40), got '" +
             value + "'";
    return false;
  }
  ui::SetSafeAreaInsets({float(l), float(t), float(r), float(b)});
  return true;
}

const bool flagRegistered = [] {
  RegisterAppFlag({"--safe-area", "L,T,R,B",
                   "keep the UI clear of insets [px] from the left, top, right and bottom edges", ParseSafeArea});
  return true;
}();

const bool registered = [] {
  RegisterAppModule({"ui", 20,
                     [](World& world, AppOptions& options) {
                       g_ui = std::make_unique<ui::UiRuntime>(world, glm::ivec2{options.width, options.height});
                       return true;
                     },
                     [] { g_ui.reset(); }, [] { return !Input::quitRequested(); }, nullptr, nullptr,
                     [](const AppOptions&) {
                       ui::UiAtlas::Get();
                       ui::Font::Default();
                     }});
  return true;
}();
}  // namespace
}  // namespace iron

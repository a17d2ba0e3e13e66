// Start-up of input and the UI: pointers, keys and virtual axes first in every frame, the
// overlay built just before the renderer draws it. The atlas (its shapes drawn) and the font are
// made ahead, while the window opens.
#include <memory>

#include "engine/app/app.h"
#include "engine/input/input.h"
#include "engine/ui/atlas.h"
#include "engine/ui/font.h"
#include "engine/ui/ui_system.h"

namespace iron {
namespace {
std::unique_ptr<ui::UiRuntime> g_ui;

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

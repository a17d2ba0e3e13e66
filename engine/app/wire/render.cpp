// Start-up of the window and the renderer (nothing of GL when headless), and --screenshot.
#include "engine/app/app.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"

namespace iron {
namespace {
const bool registered = [] {
  RegisterAppModule({"render", 1,
                     [](World& world, AppOptions& options) {
                       RendererStart start;
                       start.headless = options.headless;
                       start.window.width = options.width;
                       start.window.height = options.height;
                       start.window.fullscreen = options.fullscreen;
                       start.screenshot = options.screenshot;
                       start.screenshotAt = options.screenshotAt;
                       return StartRenderer(world, start);
                     },
                     [] { StopRenderer(); }, [] { return RendererKeepRunning(); },
                     [] { return ScheduledScreenshotFailed() ? 1 : 0; }});
  return true;
}();
}  // namespace
}  // namespace iron

// Start-up of the window and the renderer (nothing of GL when headless), and --screenshot; the
// material library (and the textures it names, made in code) read ahead, while the window opens.
// After each scene's first frame, the driver's shader compiler hands its pages back
// (engine/render/driver_pages.h), and a keeper trims them again after later compiles.
#include "engine/app/app.h"
#include "engine/render/driver_pages.h"
#include "engine/render/material.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/window.h"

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
                     [] {
                       StopDriverPageKeeper();
                       StopRenderer();
                     },
                     [] { return RendererKeepRunning(); },
                     [] { return ScheduledScreenshotFailed() ? 1 : 0; },
                     // A scene's first frame compiled its programs: the compiler's pages can go,
                     // and go again after any later compile.
                     [] {
                       if (!Window::IsOpen()) return;
                       TrimDriverCompilerPages();
                       StartDriverPageKeeper();
                     },
                     nullptr});
  // The material library is read from the first moment on, beside the window; the renderer's
  // start and the first scene wait for it where they need it (the library is locked).
  RegisterAppModule({"materials", 40, nullptr, nullptr, nullptr, nullptr, nullptr,
                     [](const AppOptions&) { Materials::Names(); }});
  return true;
}();
}  // namespace
}  // namespace iron

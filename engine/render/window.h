// engine/render/window.h — the game's one window and its OpenGL ES 3.0 context (SDL2).
//
// The renderer owns video: Open() calls SDL_Init(SDL_INIT_VIDEO) and makes the context current;
// the input module polls SDL's events itself. The same code runs in a real X window, under Xvfb
// and with SDL_VIDEODRIVER=offscreen (EGL pbuffers, no display at all). Headless runs never open
// it; then Size() reports the headless screen size so that layout code still has a screen.
#pragma once

#include <glm/glm.hpp>
#include <string>

namespace iron {

struct WindowSettings {
  std::string title = "IronShift";
  int width = 1280;         // [px] landscape first
  int height = 720;         // [px]
  bool fullscreen = false;  // desktop-sized fullscreen
  bool resizable = true;
  bool vsync = true;    // ignored by drivers that cannot wait (offscreen)
  int msaaSamples = 0;  // 0, 2 or 4; costs fill rate on llvmpipe
  bool hidden = false;  // create the window without showing it (tests under Xvfb)
  // [1..4] frames the driver may hold queued; SwapBuffers waits for older ones. Where nothing
  // waits for the screen (offscreen, no vsync) a software driver otherwise queues frames as
  // fast as the game makes them, each keeping its commands in memory.
  int framesInFlight = 1;
};

class Window {
 public:
  // Opens the window and its GLES 3.0 context. False, with a log line saying why, when SDL or
  // the driver refuses; nothing is left half open then. Opening twice is refused.
  static bool Open(const WindowSettings& settings = {});
  static void Close();
  static bool IsOpen();

  // Drawable size in pixels (what the renderer and the overlay use). Headless: the headless size.
  static glm::ivec2 Size();
  // The size reported while no window is open (default 1280 x 720).
  static void SetHeadlessSize(glm::ivec2 size);

  static void SwapBuffers();  // and waits while more than framesInFlight frames are queued
  static void SetFullscreen(bool on);
  static void ToggleFullscreen();
  static bool IsFullscreen();
  static void SetTitle(const std::string& title);
  // Driver strings ("OpenGL ES 3.2 Mesa ...", "llvmpipe ..."), empty when closed.
  static std::string GlVersion();
  static std::string GlRenderer();
  // The SDL_Window*, for modules that need it (text input, URL opener); null when closed.
  static void* NativeHandle();
};

}  // namespace iron

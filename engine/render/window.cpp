#include "engine/render/window.h"

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <deque>
#include <string_view>
#include <thread>

#include "engine/core/log.h"
#include "engine/render/driver_pages.h"

namespace iron {
namespace {

// The longest wait for a queued frame [ns]; past it the next frame goes on regardless.
constexpr GLuint64 kFrameWaitLimitNs = 1'000'000'000;

struct WindowState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int framesInFlight = 1;
  std::deque<GLsync> inFlight;  // fences after the frames swapped and maybe not drawn yet
  glm::ivec2 headlessSize{1280, 720};
  bool fullscreen = false;
  std::thread trim;  // hands the driver's start-up pages back beside the first uploads
  ~WindowState() {
    if (trim.joinable()) trim.join();
  }
};
WindowState& S() {
  static WindowState s;
  return s;
}

void SetGlAttributes(const WindowSettings& ws) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, ws.msaaSamples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, ws.msaaSamples > 0 ? ws.msaaSamples : 0);
}

}  // namespace

bool Window::Open(const WindowSettings& ws) {
  WindowState& s = S();
  if (s.window) {
    Log::Warning("window: already open");
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Log::Error("window: SDL video init failed: ", SDL_GetError());
    return false;
  }
  // GLES through EGL, except on X11: there GLX's ES profile presents a software renderer's frame
  // through a shared-memory image, where Mesa's EGL sends the whole picture down the X socket
  // each frame (a few ms at 1280x720). Without that profile SDL falls back to EGL by itself.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool x11 = driver && std::string_view(driver) == "x11";
  SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, x11 ? "0" : "1");
  SetGlAttributes(ws);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (ws.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (ws.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  flags |= ws.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  s.window = SDL_CreateWindow(ws.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              ws.width, ws.height, flags);
  if (!s.window && ws.msaaSamples > 0) {
    // Some drivers offer no multisampled configuration: try again without.
    WindowSettings plain = ws;
    plain.msaaSamples = 0;
    SetGlAttributes(plain);
    s.window = SDL_CreateWindow(ws.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                ws.width, ws.height, flags);
  }
  if (!s.window) {
    Log::Error("window: cannot create a ", ws.width, "x", ws.height, " window: ", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  s.context = SDL_GL_CreateContext(s.window);
  if (!s.context) {
    Log::Error("window: no OpenGL ES 3.0 context: ", SDL_GetError());
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_GL_MakeCurrent(s.window, s.context);
  // Creating the context loaded the driver; the compiler's start-up code will not run again. Its
  // pages go on a thread of their own (a few ms of page-table work the first frame need not wait for).
  if (s.trim.joinable()) s.trim.join();
#ifndef __EMSCRIPTEN__  // a browser has no driver pages to hand back, and the web build no threads
  s.trim = std::thread([] {
    const size_t trimmed = TrimDriverCompilerPages();
    if (trimmed) Log::Debug("window: ", trimmed >> 20, " MB of the shader compiler's pages handed back");
  });
#endif
  if (SDL_GL_SetSwapInterval(ws.vsync ? 1 : 0) != 0 && ws.vsync)
    Log::Debug("window: vsync not available on this driver (", SDL_GetCurrentVideoDriver(), ")");
  s.fullscreen = ws.fullscreen;
  s.framesInFlight = std::clamp(ws.framesInFlight, 1, 4);
  Log::Info("window: ", Size().x, "x", Size().y, " on ", SDL_GetCurrentVideoDriver(), ", ",
            GlVersion(), ", ", GlRenderer());
  return true;
}

void Window::Close() {
  WindowState& s = S();
  if (s.trim.joinable()) s.trim.join();
  if (!s.window) return;
  for (GLsync f : s.inFlight)
    if (f) glDeleteSync(f);
  s.inFlight.clear();
  SDL_GL_MakeCurrent(s.window, nullptr);
  SDL_GL_DeleteContext(s.context);
  SDL_DestroyWindow(s.window);
  s.context = nullptr;
  s.window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::IsOpen() {
  return S().window != nullptr;
}

glm::ivec2 Window::Size() {
  const WindowState& s = S();
  if (!s.window) return s.headlessSize;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(s.window, &w, &h);
  return {w, h};
}

void Window::SetHeadlessSize(glm::ivec2 size) {
  S().headlessSize = glm::max(size, glm::ivec2(1));
}

void Window::SwapBuffers() {
  WindowState& s = S();
  if (!s.window) return;
  SDL_GL_SwapWindow(s.window);
  // A driver without vsync (offscreen, llvmpipe) would queue frame after frame, each with its
  // own command memory: wait for the frame framesInFlight back before taking the next.
  s.inFlight.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  while (int(s.inFlight.size()) > s.framesInFlight) {
    if (GLsync oldest = s.inFlight.front()) {
      glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitLimitNs);
      glDeleteSync(oldest);
    }
    s.inFlight.pop_front();
  }
}

void Window::SetFullscreen(bool on) {
  WindowState& s = S();
  if (!s.window || s.fullscreen == on) return;
  if (SDL_SetWindowFullscreen(s.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    Log::Warning("window: fullscreen switch refused: ", SDL_GetError());
    return;
  }
  s.fullscreen = on;
}

void Window::ToggleFullscreen() {
  SetFullscreen(!S().fullscreen);
}
bool Window::IsFullscreen() {
  return S().fullscreen;
}

void Window::SetTitle(const std::string& title) {
  if (S().window) SDL_SetWindowTitle(S().window, title.c_str());
}

std::string Window::GlVersion() {
  if (!S().context) return {};
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return v ? v : "";
}

std::string Window::GlRenderer() {
  if (!S().context) return {};
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return v ? v : "";
}

void* Window::NativeHandle() {
  return S().window;
}

}  // namespace iron

// engine/render/render_system.h — draws the world each frame (step 7, Render): for every active
// camera in depth order, the sky, the shadow map of the sun, the opaque meshes, particles, debug
// lines and transparent meshes; then the UI overlay (CurrentOverlay()); then any screenshot; then
// the swap. Needs an open Window; headless runs simply do not add it, and every render component
// keeps working without it.
//
// Pipeline of one camera (each stage one loop in render_system.cpp):
//   gather   live MeshRenderers (and cube particles) with their world matrix and box
//   cull     against the camera frustum, and separately against the sun's shadow volume
//   group    by (mesh, material): one instanced draw per group, instance data in one buffer
//   shadow   depth-only pass from the sun, grouped by mesh only: casters that have stood still
//            for a while are kept in a map of their own, redrawn only when one of them moves or
//            the map's place changes; every frame the moving casters whose shadow can reach the
//            view are drawn into a second map, only over the part of it they cover; the lit
//            shader reads both
//   draw     sky, opaque groups, billboard particles, debug lines, transparent groups
// Cost note (llvmpipe, 1280x720): fill rate and triangles dominate, not draw calls; keep scenes
// to some tens of thousands of triangles and the shadow map at 1024.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/world.h"
#include "engine/render/window.h"

namespace iron {

struct RenderStats {
  int drawCalls = 0;  // every glDraw* of the frame (shadow, sky, overlay included)
  int shadowDrawCalls = 0;
  int shadowMovingCasters = 0;      // moving casters drawn into the moving shadow map
  bool stillShadowRedrawn = false;  // the still casters' map was drawn again this frame
  int overlayDrawCalls = 0;
  int instances = 0;      // mesh instances drawn by cameras (all cameras together)
  int culled = 0;         // renderers dropped by camera frustum culling
  int64_t triangles = 0;  // triangles drawn by cameras, shadow pass excluded
  int cameras = 0;        // cameras drawn
  float resolutionScale = 1;  // [0..1] of the window's size the 3D view was drawn at
};

class RenderSystem : public System {
 public:
  // Needs Window::IsOpen(); the GL objects are made here.
  RenderSystem();
  ~RenderSystem() override;
  RenderSystem(const RenderSystem&) = delete;
  RenderSystem& operator=(const RenderSystem&) = delete;

  void Render() override;
  // Draws one frame now (what Render does), without swapping when `swap` is false.
  void DrawFrame(bool swap);

  // Waits until the GPU has finished everything drawn so far (benchmarks; llvmpipe draws on
  // threads of its own, so without this a frame's time is only the time to queue it).
  void Finish();

  const RenderStats& stats() const;
  // Swap after drawing (default). Tests and benchmarks that only read pixels may turn it off.
  bool swapBuffers = true;

  // The 3D view's internal resolution. The UI overlay is always drawn at the window's.
  struct Resolution {
    float scale = 1;  // [minScale..1] of the window's size, when not automatic
    // Chosen from the measured time between frames (drawing, the present and the frame's logic
    // together): lowered as soon as frames take longer than headroom x targetFrameTime, raised
    // only while a frame would still fit after the step (NextResolutionScale).
    bool automatic = false;
    float minScale = 0.5f;                 // [0.25..1]
    float targetFrameTime = 1.0f / 60.0f;  // [s]
    // [0.5..1] share of targetFrameTime the frames are kept under, so that a machine a little
    // busier than when the scale was chosen still makes the target.
    float headroom = 0.9f;
  };
  Resolution resolution;
  // Depth-only pass of the opaque meshes before they are shaded, so that each pixel is shaded
  // once (pays where many layers of the city stand behind each other).
  bool depthPrepass = false;

  // The render system added to the current world, or null.
  static RenderSystem* Active();

 private:
  friend std::unique_ptr<RenderSystem> AttachRenderer(World& world);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The automatic scale's next step from `scale` after frames took `averageFrameTime` [s] on
// average: frames over the limit (headroom x targetFrameTime) step down at once to the scale the
// pixels say fits, at least one step; frames under it step up one step (0.05) only when even a
// frame whose every part grew with the pixel count would stay under the limit, so the scale does
// not swing between two steps. Results are whole steps of 0.05 in [minScale..1].
float NextResolutionScale(float scale, double averageFrameTime, const RenderSystem::Resolution& r);

// For the program: when a window is open, makes a RenderSystem, adds it to `world` after every
// other system and returns it (the caller owns it; destroying it takes it out of `world` again,
// so destroy it before the world). Null when headless.
std::unique_ptr<RenderSystem> AttachRenderer(World& world);

// ---- the program's three calls (engine/app wires them into its module list) ----
struct RendererStart {
  bool headless = false;
  WindowSettings window;
  std::string screenshot;   // --screenshot FILE ("" = none)
  double screenshotAt = 0;  // --at SECONDS, game time
};
// Windowed: opens the window, adds the renderer to `world` and schedules the screenshot. Headless:
// does nothing, except that a screenshot is refused (false, with a log line), since there is no
// picture without a window (SDL_VIDEODRIVER=offscreen gives one without a display).
bool StartRenderer(World& world, const RendererStart& start);
// False once a scheduled screenshot is written: the program then stops (exit status 0, or 1 when
// the file could not be written: ScheduledScreenshotFailed()).
bool RendererKeepRunning();
// Removes the renderer and closes the window.
void StopRenderer();

}  // namespace iron

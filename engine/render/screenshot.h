// engine/render/screenshot.h — pictures of rendered frames, as PNG files or in memory.
//
// The renderer reads the back buffer of the next frame it draws, after the 3D view and the
// overlay and before the swap, so a picture shows exactly what the player sees. Registers the
// scenario command `screenshot FILE` (runs one frame and writes FILE; headless it logs that no
// picture can be taken and goes on).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace iron {

// RGBA8 pixels, row 0 at the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  glm::u8vec4 At(int x, int y) const;  // clamped to the image
};

// Writes the next rendered frame to `path` (PNG). Several requests in one frame all get it.
void TakeScreenshot(const std::string& path);
// Copies the next rendered frame into `*out` (which must live until then); `*done` (if given)
// becomes true when it has been filled.
void CaptureNextFrame(Image* out, bool* done = nullptr);
// For the program's `--screenshot FILE --at SECONDS`: the first frame drawn at game time >=
// `atGameSeconds` is written to `path`; ScheduledScreenshotDone() then turns true and the program
// exits 0 (false written = exit non-zero, see ScheduledScreenshotFailed).
void ScheduleScreenshot(const std::string& path, double atGameSeconds);
bool ScheduledScreenshotDone();
bool ScheduledScreenshotFailed();  // the file could not be written

bool WritePng(const std::string& path, const Image& image);
bool ReadPng(const std::string& path, Image* out);

// Used by the renderer: true when a picture of the frame just drawn is wanted (at `gameTime`).
bool ScreenshotWanted(double gameTime);
// Used by the renderer: hands over the frame just drawn.
void DeliverScreenshot(const Image& frame, double gameTime);

}  // namespace iron

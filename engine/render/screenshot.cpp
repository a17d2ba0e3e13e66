/*
 * Collects requests for pictures of a rendered frame and answers them when the renderer hands one
 * over. Requests wait in a single shared record until ScreenshotWanted tells the renderer that
 * reading the frame back is worthwhile; DeliverScreenshot then writes or copies that frame.
 * Nothing here locks the record, so requests and delivery belong on one thread. The PNG helpers
 * work on their own and touch none of this state.
 */
#include "engine/render/screenshot.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <memory>

#include "engine/core/commands.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/window.h"

namespace iron {
namespace {

// The two lists are emptied by each delivery, while the scheduled request waits for its time. The
// Image and bool pointers are borrowed from the caller.
struct Requests {
  std::vector<std::string> files;
  std::vector<std::pair<Image*, bool*>> memory;
  std::string scheduledPath;
  double scheduledAt = 0;
  bool scheduled = false;
  bool scheduledDone = false;
  bool scheduledFailed = false;
};
Requests& R() {
  static Requests r;
  return r;
}

CommandResult ScreenshotCommand(CommandContext& ctx) {
  if (ctx.args.size() != 1) {
    ctx.message = "screenshot takes one FILE";
    return CommandResult::ScriptError;
  }
  if (!Window::IsOpen()) {
    Log::Info("screenshot ", ctx.args[0], ": headless run, no picture taken");
    return CommandResult::Ok;
  }
  TakeScreenshot(ctx.args[0]);
  // The request is filled only when a frame is drawn; without runFrames it waits for the next one.
  if (ctx.runFrames) ctx.runFrames(1);
  return CommandResult::Ok;
}

CommandRegistrar g_screenshotCommand("screenshot", "screenshot FILE", ScreenshotCommand);

}  // namespace

glm::u8vec4 Image::At(int x, int y) const {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  // Rows are tightly packed: with width 4, At(2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
  const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void TakeScreenshot(const std::string& path) {
  R().files.push_back(path);
}

void CaptureNextFrame(Image* out, bool* done) {
  if (done) *done = false;
  R().memory.push_back({out, done});
}

void ScheduleScreenshot(const std::string& path, double atGameSeconds) {
  // There is one slot, so a second call replaces a schedule still waiting.
  Requests& r = R();
  r.scheduledPath = path;
  r.scheduledAt = atGameSeconds;
  r.scheduled = true;
  r.scheduledDone = false;
  r.scheduledFailed = false;
}

bool ScheduledScreenshotDone() {
  return R().scheduledDone;
}
bool ScheduledScreenshotFailed() {
  return R().scheduledFailed;
}

bool ScreenshotWanted(double gameTime) {
  const Requests& r = R();
  // The tolerance covers summed time steps: ten steps of 0.1 add up to slightly under 1.0.
  return !r.files.empty() || !r.memory.empty() || (r.scheduled && gameTime + 1e-9 >= r.scheduledAt);
}

void DeliverScreenshot(const Image& frame, double gameTime) {
  Requests& r = R();
  auto files = std::move(r.files);
  auto memory = std::move(r.memory);
  r.files.clear();
  r.memory.clear();
  for (const std::string& f : files)
    if (WritePng(f, frame)) Log::Info("screenshot: wrote ", f);
  for (auto& [image, done] : memory) {
    *image = frame;
    // Set after the copy, so a true flag means the pixels are there.
    if (done) *done = true;
  }
  if (r.scheduled && gameTime + 1e-9 >= r.scheduledAt) {
    r.scheduled = false;
    // Done also turns true when the write fails; there is no second attempt.
    r.scheduledDone = true;
    r.scheduledFailed = !WritePng(r.scheduledPath, frame);
    if (!r.scheduledFailed)
      Log::Info("screenshot: wrote ", r.scheduledPath, " at game time ", gameTime, " s");
  }
}

bool WritePng(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      !stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(),
                      image.width * 4)) {
    Log::Error("screenshot: cannot write ", path);
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, Image* out) {
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels expands every file to RGBA; n receives the file's own count and goes
  // unused.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(path.c_str(), &w, &h, &n, 4),
                                                 stbi_image_free);
  if (!data) return false;
  out->width = w;
  out->height = h;
  out->rgba.assign(data.get(), data.get() + size_t(w) * size_t(h) * 4);
  return true;
}

}  // namespace iron

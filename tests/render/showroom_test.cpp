// The showroom scene (content/scenes/showroom.json) loaded from its file and drawn under the
// offscreen driver: sky at the top, a tree's shadow on the road darker than the sunlit road, the
// robot in its place, and the scene's UI strip drawn on top. The picture is left as showroom_test.png.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/world.h"
#include "engine/data/scene_loader.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/overlay.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/window.h"
#include "engine/anim/anim_system.h"
#include "engine/ui/ui_system.h"

namespace iron::test {
namespace {

float Luma(glm::u8vec4 c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

TEST(ShowroomTest, ThePictureHasSkyShadowRobotAndOverlay) {
  WindowSettings ws;
  ws.width = 640;
  ws.height = 360;
  ws.hidden = true;
  ws.vsync = false;
  ASSERT_TRUE(Window::Open(ws));
  {
    World world;
    LoadError error;
    ASSERT_TRUE(LoadSceneNow(world, "showroom", &error)) << error.message;
    ui::UiRuntime ui(world, {640, 360});
    AnimSystem anim(world);
    auto renderer = AttachRenderer(world);
    for (int i = 0; i < 10; ++i) world.Frame(1.0f / 60.0f);
    Image img;
    bool done = false;
    CaptureNextFrame(&img, &done);
    world.Frame(1.0f / 60.0f);
    ASSERT_TRUE(done);
    WritePng("showroom_test.png", img);
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    auto at = [&](glm::vec3 p) {
      const glm::vec3 s = cam->WorldToScreenPoint(p);
      return img.At(int(s.x), int(s.y));
    };

    const glm::u8vec4 sky = img.At(600, 3);
    EXPECT_GT(sky.b, sky.r + 20) << "blue sky at the top";

    // The low crown of the tree at (8, 2.6, 0), cast along the sun onto the road.
    const glm::vec3 sun = Light::sun()->direction();
    const glm::vec3 crown(8, 2.6f, 0);
    const glm::vec3 shadow = crown + sun * (-(crown.y - 0.02f) / sun.y);
    const glm::u8vec4 dark = at(shadow), lit = at(shadow + glm::vec3(-5, 0, 0));
    EXPECT_LT(Luma(dark), 0.8f * Luma(lit)) << "the tree shades the road";

    // The robot's visor glows cyan where the model puts it.
    GameObject* visorPart = world.FindByPath("Robot/Hips/Torso/Neck/Head/Visor");
    ASSERT_NE(visorPart, nullptr) << "the model's parts are objects by path";
    const glm::u8vec4 visor = at(visorPart->transform().position());
    EXPECT_GT(visor.b, 150);
    EXPECT_GT(visor.g, 150);
    EXPECT_LT(visor.r, 120);

    // The scene's UI strip along the bottom, drawn last: dark, with the red fire button at the
    // right end and the armour bar filled 70% from the left.
    const glm::u8vec4 strip = img.At(320, 350);
    EXPECT_LT(Luma(strip), 45.0f);
    const glm::u8vec4 fire = img.At(560, 330);
    EXPECT_GT(fire.r, fire.g + 60) << "the fire button";
    const glm::u8vec4 filled = img.At(230, 321), empty = img.At(322, 321);
    EXPECT_GT(filled.g, filled.r + 60) << "the filled part of the bar";
    EXPECT_LT(Luma(empty), 60.0f) << "the bar's empty part";
    EXPECT_GE(renderer->stats().overlayDrawCalls, 1);
    CurrentOverlay().Clear();
  }
  Window::Close();
}

// What the program does for `--screenshot FILE --at SECONDS`: run frames until the picture of the
// first frame at or after that game time is written, then stop.
TEST(ShowroomTest, ScheduledScreenshotIsTakenAtItsGameTimeAndEndsTheRun) {
  const std::string path = ::testing::TempDir() + "ironshift_scheduled.png";
  std::remove(path.c_str());
  {
    World world;
    RendererStart start;
    start.headless = true;
    start.screenshot = path;
    EXPECT_FALSE(StartRenderer(world, start)) << "no picture without a window";
  }
  World world;
  LoadError error;
  ASSERT_TRUE(LoadSceneNow(world, "showroom", &error)) << error.message;
  RendererStart start;
  start.window.width = 320;
  start.window.height = 180;
  start.window.hidden = true;
  start.screenshot = path;
  start.screenshotAt = 0.25;
  ASSERT_TRUE(StartRenderer(world, start));
  int frames = 0;
  while (RendererKeepRunning() && frames < 100) {
    world.Frame(1.0f / 60.0f);
    ++frames;
  }
  StopRenderer();
  EXPECT_EQ(frames, 15) << "frame 15 is the first at 0.25 s";
  EXPECT_FALSE(ScheduledScreenshotFailed());
  Image img;
  ASSERT_TRUE(ReadPng(path, &img));
  EXPECT_EQ(img.width, 320);
  EXPECT_GT(img.At(300, 2).b, 150) << "a real frame, with its sky";
}

}  // namespace
}  // namespace iron::test

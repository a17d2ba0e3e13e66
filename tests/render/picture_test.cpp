// Pictures under SDL_VIDEODRIVER=offscreen: a small scene built in code is drawn and pixels are
// read at places found by projecting world points, so a blank, black or unlit frame fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/debug_lines.h"
#include "engine/render/driver_pages.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/overlay.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/texture.h"
#include "engine/render/window.h"

namespace iron::test {
namespace {

constexpr int kWidth = 320, kHeight = 180;
constexpr float kFrame = 1.0f / 60.0f;
const glm::vec3 kSunDirection = glm::normalize(glm::vec3(0.5f, -1.0f, 0.3f));

float Luma(glm::u8vec4 c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

class PictureTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    WindowSettings ws;
    ws.width = kWidth;
    ws.height = kHeight;
    ws.hidden = true;
    ws.vsync = false;
    ASSERT_TRUE(Window::Open(ws));
  }
  static void TearDownTestSuite() { Window::Close(); }

 protected:
  void SetUp() override {
    ASSERT_TRUE(Window::IsOpen());
    world_ = std::make_unique<World>();
    renderer_ = AttachRenderer(*world_);
    ASSERT_NE(renderer_, nullptr);
    CurrentOverlay().Clear();
  }
  void TearDown() override {
    renderer_.reset();
    world_.reset();
    CurrentOverlay().Clear();
  }

  MeshRenderer* Add(const char* name, Primitive p, glm::vec3 size, glm::vec3 pos,
                    const char* material, Color color = {1, 1, 1, 1}) {
    auto* r = world_->CreateObject(name)->AddComponent<MeshRenderer>();
    r->primitive = p;
    r->size = size;
    r->material = material;
    r->color = color;
    r->transform().SetPosition(pos);
    return r;
  }
  // Ground, a sun, a camera low over the ground looking ahead.
  Camera* BasicScene() {
    Add("Ground", Primitive::Plane, {60, 0, 60}, {0, 0, 0}, "pt_ground", {0.75f, 0.78f, 0.7f, 1});
    GameObject* sun = world_->CreateObject("Sun");
    sun->transform().SetRotation(LookRotation(kSunDirection));
    sun->AddComponent<Light>();
    GameObject* eye = world_->CreateObject("Main Camera");
    eye->SetTag("MainCamera");
    eye->transform().SetPosition({0, 1.5f, -10});
    eye->transform().LookAt({0, 0, 2});
    return eye->AddComponent<Camera>();
  }
  Image Render() {
    Image img;
    bool done = false;
    CaptureNextFrame(&img, &done);
    world_->Frame(kFrame);
    EXPECT_TRUE(done);
    return img;
  }
  glm::u8vec4 PixelAt(const Image& img, const Camera& cam, glm::vec3 world) {
    const glm::vec3 p = cam.WorldToScreenPoint(world);
    return img.At(int(p.x), int(p.y));
  }

  std::unique_ptr<World> world_;
  std::unique_ptr<RenderSystem> renderer_;
};

TEST_F(PictureTest, SkyShadowAndOverlayAreWhereTheyShouldBe) {
  Camera* cam = BasicScene();
  const glm::vec3 boxCentre(0, 3, 0);
  Add("Roof", Primitive::Box, {3, 0.4f, 3}, boxCentre, "pt_box", {0.8f, 0.3f, 0.2f, 1});
  CurrentOverlay().AddQuad({10, 10}, {40, 30}, {1, 0, 1, 1});

  const Image img = Render();
  ASSERT_EQ(img.width, kWidth);
  ASSERT_EQ(img.height, kHeight);
  WritePng("picture_test_scene.png", img);  // left in the test's folder for a look

  // Sky at the top middle: the gradient's blue, lighter than deep blue, not black.
  const glm::u8vec4 sky = img.At(kWidth / 2, 2);
  EXPECT_GT(sky.b, sky.r + 20) << "sky is blue";
  EXPECT_GT(sky.b, 150);

  // The roof's shadow on the ground, straight down the sun's direction, against open ground.
  const glm::vec3 shadowCentre = boxCentre + kSunDirection * (-boxCentre.y / kSunDirection.y);
  const glm::u8vec4 shadowed = PixelAt(img, *cam, shadowCentre);
  const glm::u8vec4 lit = PixelAt(img, *cam, shadowCentre + glm::vec3(-4.5f, 0, 0));
  EXPECT_GT(Luma(lit), 120.0f) << "sunlit ground is bright";
  EXPECT_LT(Luma(shadowed), 0.75f * Luma(lit)) << "the roof casts a shadow";
  EXPECT_GT(Luma(shadowed), 25.0f) << "ambient light keeps the shadow from black";

  // The overlay is drawn over the 3D view, in its own colour.
  const glm::u8vec4 ui = img.At(25, 20);
  EXPECT_EQ(ui, glm::u8vec4(255, 0, 255, 255));
}

TEST_F(PictureTest, ATextureSetOnASharedMaterialRepaintsEveryObjectUsingIt) {
  Camera* cam = BasicScene();
  Add("Left", Primitive::Box, {1.5f, 1.5f, 1.5f}, {-2, 0.75f, 0}, "pt_shared");
  Add("Right", Primitive::Box, {1.5f, 1.5f, 1.5f}, {2, 0.75f, 0}, "pt_shared");
  Add("Middle", Primitive::Box, {1.0f, 1.0f, 1.0f}, {0, 0.5f, 3}, "pt_other");
  Materials::Get("pt_shared")->SetTexture(kMainTex, nullptr);
  const Image before = Render();
  Materials::Get("pt_shared")->SetTexture(kMainTex, MakeSolidTexture({1, 0, 0, 1}));
  const Image after = Render();
  for (glm::vec3 p : {glm::vec3(-2, 0.75f, -0.76f), glm::vec3(2, 0.75f, -0.76f)}) {
    const glm::u8vec4 a = PixelAt(before, *cam, p), b = PixelAt(after, *cam, p);
    EXPECT_GT(a.g, 100) << "white box before";
    EXPECT_LT(b.g, 30) << "red after";
    EXPECT_GT(b.r, 100);
  }
  EXPECT_EQ(PixelAt(before, *cam, {0, 0.5f, 2.49f}), PixelAt(after, *cam, {0, 0.5f, 2.49f}))
      << "another material is untouched";
}

TEST_F(PictureTest, RepeatedMeshesAreOneInstancedDrawAndHiddenOnesAreCulled) {
  BasicScene();
  for (int i = 0; i < 100; ++i)
    Add("Crate", Primitive::BevelBox, {0.5f, 0.5f, 0.5f},
        {float(i % 10) - 5, 0.25f, float(i / 10) + 2}, "pt_crate",
        {float(i % 3) / 2, 0.5f, 0.5f, 1});
  Add("Behind", Primitive::Box, {1, 1, 1}, {0, 1, -20}, "pt_crate");
  Render();
  const RenderStats& s = renderer_->stats();
  EXPECT_GE(s.instances, 101) << "ground and the crates";
  EXPECT_GE(s.culled, 1) << "the box behind the camera";
  // Camera: ground + crates + sky; shadow: ground + crates.
  EXPECT_LE(s.drawCalls, 6);
}

TEST_F(PictureTest, OnlyActiveCamerasDrawAndTheyDrawInDepthOrder) {
  Camera* main = BasicScene();
  // A second camera drawing a solid colour into the top-right quarter, above the main one.
  GameObject* mini = world_->CreateObject("Minimap");
  auto* inset = mini->AddComponent<Camera>();
  inset->clearFlags = CameraClear::SolidColor;
  inset->backgroundColor = {0, 1, 0, 1};
  inset->rect = {0.5f, 0.5f, 0.5f, 0.5f};
  inset->depth = 1;
  inset->transform().SetPosition({0, 100, 0});  // looks at empty sky
  inset->transform().SetRotation(LookRotation({0, 1, 0}, {0, 0, 1}));
  Image img = Render();
  EXPECT_EQ(img.At(kWidth - 5, 5), glm::u8vec4(0, 255, 0, 255))
      << "the inset, drawn after the main view";
  EXPECT_NE(img.At(5, kHeight - 5), glm::u8vec4(0, 255, 0, 255));
  mini->SetActive(false);
  img = Render();
  EXPECT_NE(img.At(kWidth - 5, 5), glm::u8vec4(0, 255, 0, 255))
      << "an inactive camera draws nothing";
  main->gameObject().SetActive(false);
  img = Render();
  EXPECT_EQ(img.At(kWidth / 2, kHeight / 2), glm::u8vec4(0, 0, 0, 255))
      << "no camera: a black frame, no crash";
}

TEST_F(PictureTest, DebugLinesShowWhileEnabledAndLastTheirDuration) {
  Camera* cam = BasicScene();
  DebugLines& lines = DebugLines::Current();
  lines.Add({-3, 1, 0}, {3, 1, 0}, {1, 0, 0, 1});
  EXPECT_TRUE(lines.lines().empty()) << "ignored while disabled";
  lines.SetEnabled(true);
  lines.Add({-3, 1, 0}, {3, 1, 0}, {1, 0, 0, 1});  // one frame
  lines.Add({-3, 2, 0}, {3, 2, 0}, {0, 0, 1, 1}, 10.0f);
  const glm::vec3 red = cam->WorldToScreenPoint({0, 1, 0});
  Image img = Render();
  EXPECT_EQ(img.At(int(red.x), int(red.y)), glm::u8vec4(255, 0, 0, 255));
  EXPECT_EQ(lines.lines().size(), 1u) << "the one-frame line is dropped once drawn";
  img = Render();
  EXPECT_NE(img.At(int(red.x), int(red.y)), glm::u8vec4(255, 0, 0, 255));
  lines.SetEnabled(false);
  EXPECT_TRUE(lines.lines().empty());
}

// ---- the still shadow map and the resolution scale ----------------------------------------------

// A caster that stands still is kept in the still map and not drawn again; one that moves is
// drawn every frame, and its shadow follows it, also after it stands still again.
TEST_F(PictureTest, StillShadowsAreKeptAndMovedOnesFollowTheirCaster) {
  Camera* cam = BasicScene();
  const glm::vec3 roofAt(0, 3, 0), movedTo(6, 3, 4);
  MeshRenderer* roof = Add("Roof", Primitive::Box, {3, 0.4f, 3}, roofAt, "pt_box");
  auto shadowOf = [](glm::vec3 c) { return c + kSunDirection * (-c.y / kSunDirection.y); };
  auto shaded = [&](const Image& img, glm::vec3 caster) {
    const glm::vec3 s = shadowOf(caster);
    return Luma(PixelAt(img, *cam, s)) < 0.75f * Luma(PixelAt(img, *cam, s + glm::vec3(-4.5f, 0, 0)));
  };
  for (int i = 0; i < 40; ++i) world_->Frame(kFrame);  // the roof settles into the still map
  Image img = Render();
  EXPECT_EQ(renderer_->stats().shadowDrawCalls, 0) << "nothing moved: no shadow drawing";
  EXPECT_TRUE(shaded(img, roofAt));

  roof->transform().SetPosition(movedTo);
  img = Render();
  EXPECT_GT(renderer_->stats().shadowDrawCalls, 0) << "a moving caster is drawn";
  EXPECT_TRUE(shaded(img, movedTo));
  EXPECT_FALSE(shaded(img, roofAt)) << "no shadow left behind";
  for (int i = 0; i < 40; ++i) world_->Frame(kFrame);
  img = Render();
  EXPECT_EQ(renderer_->stats().shadowDrawCalls, 0);
  EXPECT_TRUE(shaded(img, movedTo)) << "settled again, its shadow is in the still map";
  EXPECT_FALSE(shaded(img, roofAt));
}

// Moving casters go into a map of their own each frame, only those whose shadow can fall into
// the view; the still map is drawn again only when the still casters change.
TEST_F(PictureTest, TheStillMapIsRedrawnOnlyWhenStillCastersChange) {
  Camera* cam = BasicScene();
  const glm::vec3 roofAt(0, 3, 0);
  MeshRenderer* roof = Add("Roof", Primitive::Box, {3, 0.4f, 3}, roofAt, "pt_box");
  auto shadowOf = [](glm::vec3 c) { return c + kSunDirection * (-c.y / kSunDirection.y); };
  auto shaded = [&](const Image& img, glm::vec3 caster) {
    const glm::vec3 s = shadowOf(caster);
    return Luma(PixelAt(img, *cam, s)) < 0.75f * Luma(PixelAt(img, *cam, s + glm::vec3(-4.5f, 0, 0)));
  };
  world_->Frame(kFrame);
  EXPECT_TRUE(renderer_->stats().stillShadowRedrawn) << "the first frame draws it";
  for (int i = 0; i < 40; ++i) world_->Frame(kFrame);
  EXPECT_FALSE(renderer_->stats().stillShadowRedrawn);

  // A crate moving in view, and one moving behind the camera, low: its shadow is never seen.
  MeshRenderer* inView = Add("Crate", Primitive::Box, {1, 1, 1}, {-4, 2, 6}, "pt_box");
  MeshRenderer* behind = Add("Behind", Primitive::Box, {1, 1, 1}, {0, 0.5f, -14}, "pt_box");
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 at(-4 + 0.2f * float(i), 2, 6);
    inView->transform().SetPosition(at);
    behind->transform().SetPosition({0.2f * float(i), 0.5f, -14});
    const Image img = Render();
    EXPECT_FALSE(renderer_->stats().stillShadowRedrawn) << "frame " << i;
    EXPECT_EQ(renderer_->stats().shadowMovingCasters, 1) << "frame " << i;
    EXPECT_TRUE(shaded(img, at)) << "the moving crate's shadow, frame " << i;
    EXPECT_TRUE(shaded(img, roofAt)) << "the still roof's shadow, frame " << i;
  }
  // The roof moves: it leaves the still map, which is drawn again without it.
  roof->transform().SetPosition(roofAt + glm::vec3(0.5f, 0, 0));
  Render();
  EXPECT_TRUE(renderer_->stats().stillShadowRedrawn);
  EXPECT_EQ(renderer_->stats().shadowMovingCasters, 2) << "the roof and the crate in view";
}

// Materials with no maps are drawn by a lit program built without them: the picture is the one
// the full program gives with the neutral maps bound (white albedo, white emission, grey detail).
TEST_F(PictureTest, AMaterialWithoutMapsLooksTheSameAsWithNeutralMaps) {
  Camera* cam = BasicScene();
  struct Look {
    const char* plain;
    const char* mapped;
    void (*paint)(Material&);
  };
  const Look looks[] = {
      {"pt_plain_matte", "pt_mapped_matte", [](Material& m) { m.smoothness = 0; }},
      {"pt_plain_shiny", "pt_mapped_shiny", [](Material& m) { m.smoothness = 0.8f; }},
      {"pt_plain_glow", "pt_mapped_glow",
       [](Material& m) { m.emissionColor = {0.3f, 0.1f, 0.0f, 1}; }},
  };
  const glm::vec3 at(0, 1, 4);
  MeshRenderer* box = Add("Box", Primitive::Box, {2, 2, 2}, at, "default", {0.3f, 0.6f, 0.9f, 1});
  for (const Look& look : looks) {
    look.paint(*Materials::Get(look.plain));
    Material& mapped = *Materials::Get(look.mapped);
    look.paint(mapped);
    mapped.SetTexture(kMainTex, Textures::Get("white"));
    mapped.SetTexture(kEmissionMap, Textures::Get("white"));
    mapped.SetTexture(kDetailAlbedoMap, Textures::Get("grey"));
    mapped.detailStrength = 1;
    // The same face from the same eye, with each material: the front face's middle.
    const glm::vec3 face = at + glm::vec3(0, 0, -1.01f);
    box->SetMaterial(look.plain);
    const glm::u8vec4 plain = PixelAt(Render(), *cam, face);
    box->SetMaterial(look.mapped);
    const glm::u8vec4 withMaps = PixelAt(Render(), *cam, face);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(plain[k], withMaps[k], 2) << look.plain << " channel " << k;
    EXPECT_GT(plain.b, 100) << look.plain << ": the box's blue, lit";
  }
}

// Shadows on a wall at any sun angle: the edge of a pole's shadow across the wall is a smooth
// ramp (a screen pattern of taps showed as dots, over metres of wall where the sun grazes it),
// and the open wall looks the same with shadows on as off (no speckle of its own shadow).
TEST_F(PictureTest, ShadowsOnAWallAreSmoothAndFreeOfSpeckleAtEverySunAngle) {
  Camera* cam = BasicScene();
  cam->transform().SetPosition({0, 4, -7});
  cam->transform().LookAt({0, 4, 0});
  Add("Wall", Primitive::Box, {30, 10, 1}, {0, 5, 0.5f}, "pt_wall", {0.8f, 0.8f, 0.78f, 1});
  MeshRenderer* pole = Add("Pole", Primitive::Box, {0.5f, 14, 0.5f}, {0, 7, -1}, "pt_wall");
  Light* sun = world_->FindObjectOfType<Light>();
  ASSERT_NE(sun, nullptr);
  struct Case {
    float yaw;        // [deg] of the sun round the wall's normal: 90 runs along the wall
    float elevation;  // [deg]
  };
  const Case cases[] = {{82, 20}, {75, 45}, {70, 10}, {55, 35}, {30, 60}, {-40, 70}, {-65, 25}, {-80, 50}};
  // The wall's middle band, row by row.
  const glm::vec3 from = cam->WorldToScreenPoint({-5, 6, -0.01f}), to = cam->WorldToScreenPoint({5, 2.5f, -0.01f});
  auto rows = [&](const Image& img) {
    std::vector<std::vector<float>> out;
    for (int y = int(from.y); y < int(to.y); ++y) {
      out.emplace_back();
      for (int x = int(from.x); x < int(to.x); ++x) out.back().push_back(Luma(img.At(x, y)));
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sun yaw " + std::to_string(int(c.yaw)) + ", elevation " + std::to_string(int(c.elevation)));
    const float yaw = glm::radians(c.yaw), el = glm::radians(c.elevation);
    // Toward the wall (+z), from the camera's side.
    const glm::vec3 dir = glm::normalize(
        glm::vec3{-std::sin(yaw) * std::cos(el), -std::sin(el), std::cos(yaw) * std::cos(el)});
    sun->transform().SetRotation(LookRotation(dir));
    pole->gameObject().SetActive(false);
    sun->shadows = false;
    const auto off = rows(Render());
    sun->shadows = true;
    const auto on = rows(Render());
    // The pole's shadow crosses the wall's middle; the columns the pole itself covers are skipped.
    const glm::vec3 polePos{-dir.x / dir.z, 7, -1};
    pole->transform().SetPosition(polePos);
    pole->gameObject().SetActive(true);
    const Image withPole = Render();
    if (c.yaw == cases[0].yaw) WritePng("picture_test_wall_shadow.png", withPole);
    const auto edge = rows(withPole);
    const float poleLeft = cam->WorldToScreenPoint(polePos + glm::vec3(-0.5f, 0, 0)).x - from.x,
                poleRight = cam->WorldToScreenPoint(polePos + glm::vec3(0.5f, 0, 0)).x - from.x;
    int dots = 0, shaded = 0;
    for (size_t y = 0; y < edge.size(); ++y) {
      const auto& row = edge[y];
      for (size_t i = 1; i + 1 < row.size(); ++i) {
        if (float(i) + 2 > poleLeft && float(i) - 2 < poleRight) continue;
        shaded += on[y][i] - row[i] > 2;
        const float d0 = row[i] - row[i - 1], d1 = row[i + 1] - row[i];
        dots += std::abs(d0) > 1.5f && std::abs(d1) > 1.5f && d0 * d1 < 0;
      }
    }
    EXPECT_GT(shaded, int(edge.size()) * 4) << "the pole's shadow is on the wall";
    EXPECT_LE(dots, 2) << "pixels alternate lit and shaded along the shadow's edge";

    float darker = 0;
    for (size_t y = 0; y < on.size(); ++y)
      for (size_t x = 0; x < on[y].size(); ++x) darker = std::max(darker, off[y][x] - on[y][x]);
    EXPECT_LT(darker, 4.0f) << "the open wall is speckled by its own shadow";
  }
}

// The sky drawn by code: clouds break up its blue along a row, and far hills stand on the
// horizon, darker than the sky just over them.
TEST_F(PictureTest, TheSkyHasCloudsAndHillsOnTheHorizon) {
  Camera* cam = BasicScene();
  cam->transform().SetPosition({0, 1.5f, -10});
  cam->transform().LookAt({0, 1.5f, 100});
  const Image img = Render();
  // A point far along a view direction rising `up` (tangent) from the horizon, at screen x `sx`.
  auto skyAt = [&](float up, float across) {
    const glm::vec3 p = cam->WorldToScreenPoint({across * 1000, 1.5f + up * 1000, 1000 - 10});
    return img.At(int(p.x), int(p.y));
  };
  int hills = 0;
  for (float across = -0.4f; across <= 0.4f; across += 0.1f)
    hills += Luma(skyAt(0.012f, across)) < Luma(skyAt(0.12f, across)) - 15;
  EXPECT_GE(hills, 7) << "hills along the horizon";
  int cloudyRows = 0;
  for (float up = 0.25f; up <= 0.5f; up += 0.05f) {
    float lo = 255, hi = 0;
    for (float across = -0.9f; across <= 0.9f; across += 0.02f) {
      lo = std::min(lo, Luma(skyAt(up, across)));
      hi = std::max(hi, Luma(skyAt(up, across)));
    }
    cloudyRows += hi - lo > 25;
  }
  EXPECT_GE(cloudyRows, 2) << "clouds break up the sky";
}

// A lower internal resolution still fills the window with the 3D view, and the overlay keeps the
// window's pixels exactly.
TEST_F(PictureTest, AScaledViewFillsTheWindowAndTheOverlayStaysSharp) {
  Camera* cam = BasicScene();
  Add("Roof", Primitive::Box, {3, 0.4f, 3}, {0, 3, 0}, "pt_box", {0.8f, 0.3f, 0.2f, 1});
  const Image full = Render();
  renderer_->resolution.scale = 0.5f;
  CurrentOverlay().AddQuad({10, 10}, {40, 30}, {1, 0, 1, 1});
  const Image half = Render();
  EXPECT_FLOAT_EQ(renderer_->stats().resolutionScale, 0.5f);
  ASSERT_EQ(half.width, kWidth);
  EXPECT_EQ(half.At(10, 10), glm::u8vec4(255, 0, 255, 255)) << "the quad's corner pixel";
  EXPECT_NE(half.At(9, 10), glm::u8vec4(255, 0, 255, 255)) << "and nothing beside it";
  // The scene is where it was: sky above, the roof's colour at the roof, the ground below.
  for (glm::vec3 p : {glm::vec3(0, 3, -1.51f), glm::vec3(0, 0, 6)}) {
    const glm::u8vec4 a = PixelAt(full, *cam, p), b = PixelAt(half, *cam, p);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 40) << "channel " << k;
  }
  const glm::u8vec4 corner = half.At(kWidth - 1, kHeight - 1);
  EXPECT_GT(Luma(corner), 40.0f) << "the scaled view reaches the far corner";
  // Automatic: a machine this slow (a test under a sanitizer is slower still) steps down.
  renderer_->resolution.automatic = true;
  renderer_->resolution.targetFrameTime = 1e-4f;
  for (int i = 0; i < 100; ++i) world_->Frame(kFrame);
  EXPECT_LE(renderer_->stats().resolutionScale, 0.51f);
  EXPECT_GE(renderer_->stats().resolutionScale, renderer_->resolution.minScale - 1e-3f);
}

}  // namespace
}  // namespace iron::test

namespace iron::test {
namespace {

// The window hands the shader compiler's pages back once the context is made, and the program
// does so again after each scene's first frame: the driver must still compile what it has not
// seen (a transparent material is a new program variant) and draw it right.
TEST_F(PictureTest, TheDriverStillCompilesAndDrawsAfterItsCompilerPagesAreHandedBack) {
  Camera* cam = BasicScene();
  Render();
  if (TrimDriverCompilerPages() == 0) GTEST_SKIP() << "this GL driver maps no LLVM";
  Material* glass = Materials::Get("pt_trimmed_glass");
  glass->transparent = true;
  Add("Pane", Primitive::Box, {3, 3, 0.2f}, {0, 1.5f, 0}, "pt_trimmed_glass", {0.1f, 0.2f, 1.0f, 0.6f});
  const Image img = Render();
  const glm::u8vec4 pane = PixelAt(img, *cam, {0, 1.5f, -0.11f});
  EXPECT_GT(pane.b, pane.r + 40) << "the blue pane is drawn over the ground";
  EXPECT_GT(pane.r, 20) << "and blended with what is behind it";
}

}  // namespace
}  // namespace iron::test

namespace iron::test {
namespace {

// The keeper trims the compiler's pages again on its own thread while frames go on; the driver
// still compiles and draws what comes afterwards.
TEST_F(PictureTest, TheKeeperTrimsAgainAndTheDriverStillDrawsNewVariants) {
  Camera* cam = BasicScene();
  Render();
  if (TrimDriverCompilerPages() == 0) GTEST_SKIP() << "this GL driver maps no LLVM";
  const int before = DriverPageKeeperTrims();
  DriverPageKeeperSettings eager;
  eager.periodSeconds = 0.01f;
  eager.growthBytes = 0;  // every look trims
  StartDriverPageKeeper(eager);
  StartDriverPageKeeper(eager);  // a second start while it runs changes nothing
  for (int i = 0; i < 500 && DriverPageKeeperTrims() == before; ++i) {
    world_->Frame(kFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(DriverPageKeeperTrims(), before);
  Material* glass = Materials::Get("pt_kept_glass");
  glass->transparent = true;
  Add("Pane", Primitive::Box, {3, 3, 0.2f}, {0, 1.5f, 0}, "pt_kept_glass", {0.1f, 0.2f, 1.0f, 0.6f});
  const Image img = Render();
  StopDriverPageKeeper();
  StopDriverPageKeeper();  // stopping a stopped keeper is nothing
  const glm::u8vec4 pane = PixelAt(img, *cam, {0, 1.5f, -0.11f});
  EXPECT_GT(pane.b, 60) << "the pane is drawn over the ground";
}

// A coverage texture (one byte a texel) draws exactly as white RGBA with that byte as alpha: the
// UI's atlas of shapes and glyphs relies on it.
TEST_F(PictureTest, ACoverageTextureDrawsAsWhiteWithItsBytesAsAlpha) {
  BasicScene();
  const uint8_t levels[4] = {0, 64, 191, 255};
  auto coverage = std::make_shared<OverlayTexture>();
  auto rgba = std::make_shared<OverlayTexture>();
  for (auto* t : {coverage.get(), rgba.get()}) {
    t->width = 4;
    t->height = 1;
    t->linearFilter = false;
  }
  coverage->format = OverlayPixels::Coverage8;
  coverage->pixels.assign(levels, levels + 4);
  for (uint8_t a : levels) rgba->pixels.insert(rgba->pixels.end(), {255, 255, 255, a});
  const glm::vec4 tint(1.0f, 0.5f, 0.2f, 1.0f);
  CurrentOverlay().AddQuad({0, 0}, {80, 60}, {0.1f, 0.3f, 0.6f, 1.0f});  // the same ground for both
  CurrentOverlay().AddQuad({0, 0}, {80, 20}, tint, coverage);
  CurrentOverlay().AddQuad({0, 40}, {80, 60}, tint, rgba);
  const Image img = Render();
  const glm::u8vec4 opaque(255, 128, 51, 255);
  for (int i = 0; i < 4; ++i) {
    const int x = i * 20 + 10;
    EXPECT_EQ(img.At(x, 10), img.At(x, 50)) << "coverage " << int(levels[i]);
    if (levels[i] == 255) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(img.At(x, 10)[k], opaque[k], 1) << "channel " << k;
    }
  }
  EXPECT_NE(img.At(10, 10), img.At(70, 10)) << "no coverage and full coverage differ";
}

}  // namespace
}  // namespace iron::test

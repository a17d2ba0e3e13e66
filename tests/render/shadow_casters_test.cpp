// Which moving casters the shadow pass draws, and the part of the map it draws them into. Pure
// maths: no window.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

#include "engine/render/bounds.h"

namespace iron::test {
namespace {

// A camera at head height looking down -z, shadows out to 50 m; the sun 45 degrees high, its
// light travelling toward +x.
ShadowReceivers Receivers() {
  const glm::mat4 view = glm::lookAt(glm::vec3(0, 2, 0), glm::vec3(0, 2, -1), glm::vec3(0, 1, 0));
  const glm::mat4 proj = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 50.0f);
  ShadowReceivers r;
  r.view = Frustum::FromMatrix(proj * view);
  r.lightDir = glm::normalize(glm::vec3(1, -1, 0));
  r.floorY = 0;
  r.maxReach = 120;
  r.minSize = 0.3f;
  return r;
}

Bounds Box(glm::vec3 centre, glm::vec3 size) {
  return Bounds{centre - size * 0.5f, centre + size * 0.5f};
}

TEST(ShadowCasterTest, OnlyCastersWhoseShadowCanReachTheViewAreDrawn) {
  struct Case {
    const char* what;
    Bounds box;
    bool drawn;
  };
  const Case cases[] = {
      {"a soldier in view", Box({0, 1, -20}, {0.6f, 2, 0.6f}), true},
      {"a soldier behind the camera", Box({0, 1, 20}, {0.6f, 2, 0.6f}), false},
      {"a car beyond the shadow distance", Box({0, 1, -80}, {2, 1.5f, 4}), false},
      // Left of the view at 30 m: the view there is about 17 m wide each side.
      {"a low car left of the view", Box({-45, 0.75f, -30}, {2, 1.5f, 4}), false},
      {"a tall walker there: its shadow falls into the view", Box({-45, 20, -30}, {2, 40, 2}), true},
      {"a flying car high above the view's left: its shadow too", Box({-50, 45, -30}, {3, 1.2f, 4}), true},
      {"a part smaller than a texel, in view", Box({0, 1, -10}, {0.2f, 0.2f, 0.2f}), false},
      {"a thin but long part, in view", Box({0, 1, -10}, {0.05f, 0.05f, 1.5f}), true},
      {"nothing", Bounds{}, false},
  };
  const ShadowReceivers r = Receivers();
  for (const Case& c : cases) EXPECT_EQ(CastsIntoView(c.box, r), c.drawn) << c.what;

  // A light along the horizon casts as far as it is followed: the low car's shadow reaches in.
  ShadowReceivers level = r;
  level.lightDir = {1, 0, 0};
  EXPECT_TRUE(CastsIntoView(Box({-45, 0.75f, -30}, {2, 1.5f, 4}), level));
  level.maxReach = 10;
  EXPECT_FALSE(CastsIntoView(Box({-45, 0.75f, -30}, {2, 1.5f, 4}), level));
}

TEST(ShadowCasterTest, TheSweepEndsWhereTheTopMeetsTheFloor) {
  const Bounds b = Box({0, 11, 0}, {2, 2, 2});  // 10..12 m high
  const Bounds down = ShadowSweep(b, {0, -1, 0}, 0, 120);
  EXPECT_FLOAT_EQ(down.max.y, 12);
  EXPECT_FLOAT_EQ(down.min.y, -2);  // the top swept 12 m down to the floor
  EXPECT_FLOAT_EQ(down.min.x, -1);
  const Bounds slant = ShadowSweep(b, glm::normalize(glm::vec3(1, -1, 0)), 0, 120);
  EXPECT_NEAR(slant.max.x, 1 + 12, 1e-4f);  // 45 degrees: as far sideways as down
  const Bounds capped = ShadowSweep(b, glm::normalize(glm::vec3(1, -1, 0)), 0, 5);
  EXPECT_NEAR(capped.max.x, 1 + 5 / std::sqrt(2.0f), 1e-4f);
  EXPECT_TRUE(ShadowSweep(Bounds{}, {0, -1, 0}, 0, 120).empty());
}

TEST(ShadowCasterTest, TheMovingMapRectCoversTheCastersAndStaysOnTheMap) {
  struct Case {
    const char* what;
    Bounds uv;
    int size, margin;
    glm::ivec4 texels;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"on texel edges", Bounds{{0.25f, 0.25f, 0}, {0.5f, 0.5f, 1}}, 8, 0, {2, 2, 4, 4}},
      {"with a margin", Bounds{{0.25f, 0.25f, 0}, {0.5f, 0.5f, 1}}, 8, 1, {1, 1, 5, 5}},
      {"between texel edges: rounded outward", Bounds{{0.3f, 0.1f, 0}, {0.31f, 0.12f, 1}}, 10, 0, {3, 1, 4, 2}},
      {"partly off the map", Bounds{{-0.5f, -0.5f, 0}, {0.1f, 0.1f, 1}}, 10, 2, {0, 0, 3, 3}},
      {"wholly off the map: nothing", Bounds{{2, 2, 0}, {3, 3, 1}}, 10, 0, {10, 10, 10, 10}},
      {"far off the map", Bounds{{-1e30f, 0, 0}, {1e30f, 1, 1}}, 16, 0, {0, 0, 16, 16}},
      {"empty", Bounds{}, 10, 2, {0, 0, 0, 0}},
      {"not a number", Bounds{{nan, 0, 0}, {1, 1, 1}}, 10, 2, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(TexelRect(c.uv, c.size, c.margin), c.texels) << c.what;
}

}  // namespace
}  // namespace iron::test

// The automatic resolution scale's steps: where it goes for a measured frame time, and that it
// settles instead of swinging between two steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/render/render_system.h"

namespace iron::test {
namespace {

RenderSystem::Resolution Sixty() {
  RenderSystem::Resolution r;
  r.automatic = true;
  r.targetFrameTime = 1.0f / 60.0f;
  r.headroom = 0.9f;  // frames kept under 15 ms
  r.minScale = 0.5f;
  return r;
}

TEST(ResolutionScale, StepsToWhatFitsUnderTheLimit) {
  struct Case {
    const char* name;
    float scale;
    double frame;  // [s] average time between frames
    float next;
  } cases[] = {
      {"well under the limit: one step up", 0.7f, 0.008, 0.75f},
      {"under the limit, but the step up would not fit", 0.7f, 0.013, 0.7f},
      {"just under the limit stays", 0.8f, 0.0149, 0.8f},
      {"over the target: down by the pixels", 1.0f, 0.030, 0.7f},
      {"just over the limit (62 FPS): still one step down", 0.8f, 0.0161, 0.75f},
      {"far over: down to the floor, not below", 0.6f, 0.100, 0.5f},
      {"at the floor and slow: stays at the floor", 0.5f, 0.040, 0.5f},
      {"at full resolution and fast: stays", 1.0f, 0.002, 1.0f},
      {"between steps: on the grid", 0.73f, 0.0149, 0.75f},
      {"nothing measured", 0.8f, 0.0, 0.8f},
      {"not a number", 0.8f, std::numeric_limits<double>::quiet_NaN(), 0.8f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(NextResolutionScale(c.scale, c.frame, Sixty()), c.next, 1e-4f) << c.name;
}

TEST(ResolutionScale, TheLimitFollowsTheTargetAndTheHeadroom) {
  RenderSystem::Resolution r = Sixty();
  // 16 ms: under the target, over 90 % of it.
  EXPECT_LT(NextResolutionScale(0.8f, 0.016, r), 0.8f);
  r.headroom = 1.0f;
  EXPECT_NEAR(NextResolutionScale(0.8f, 0.016, r), 0.8f, 1e-4f);
  r.headroom = 0.1f;  // clamped to half the target: 8.3 ms
  EXPECT_LT(NextResolutionScale(0.8f, 0.009, r), 0.8f);
  r = Sixty();
  r.minScale = 0.1f;  // the floor never goes under a quarter
  EXPECT_NEAR(NextResolutionScale(0.3f, 1.0, r), 0.25f, 1e-4f);
}

// A frame of fixed costs and pixel costs, the way a software rasterizer spends it: the scale
// comes to rest under the limit and stays there.
TEST(ResolutionScale, SettlesUnderTheLimitWithoutSwinging) {
  struct Case {
    const char* name;
    double fixed, perFullFrame;  // [s]
  } cases[] = {
      {"pixels only", 0.0, 0.030},
      {"half fixed costs", 0.006, 0.020},
      {"fast machine", 0.002, 0.008},
      {"too slow for any scale", 0.016, 0.030},
  };
  const RenderSystem::Resolution r = Sixty();
  const double limit = r.targetFrameTime * r.headroom;
  for (const Case& c : cases) {
    float s = 1.0f;
    float seen[40];
    for (float& out : seen) {
      const double frame = c.fixed + c.perFullFrame * double(s) * double(s);
      s = NextResolutionScale(s, frame, r);
      out = s;
    }
    const double frame = c.fixed + c.perFullFrame * double(s) * double(s);
    if (c.fixed + c.perFullFrame * 0.25 < limit)
      EXPECT_LE(frame, limit) << c.name;
    else
      EXPECT_NEAR(s, 0.5f, 1e-4f) << c.name << ": at the floor";
    for (int i = 30; i < 40; ++i) EXPECT_EQ(seen[i], seen[29]) << c.name << ": still at the end";
  }
}

}  // namespace
}  // namespace iron::test

// The smaller levels of a texture: each texel the rounded mean of the block above it, the sizes
// a driver gives them, down to 1x1.
#include "engine/render/mip_chain.h"

#include <gtest/gtest.h>

namespace iron::test {
namespace {

// A level of one grey value per texel (the same in all four channels).
std::vector<uint8_t> Grey(const std::vector<int>& values) {
  std::vector<uint8_t> out;
  for (int v : values)
    for (int c = 0; c < 4; ++c) out.push_back(uint8_t(v));
  return out;
}

TEST(MipChainTest, EachTexelIsTheRoundedMeanOfItsBlock) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<int> src;
    int outWidth, outHeight;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"2x2 to one mean", 2, 2, {0, 255, 255, 255}, 1, 1, {191}},  // 765 / 4 = 191.25
      {"rounds half up", 2, 2, {1, 2, 2, 1}, 1, 1, {2}},           // 6 / 4 = 1.5
      {"4x2 keeps columns apart", 4, 2, {0, 0, 100, 100, 0, 0, 100, 100}, 2, 1, {0, 100}},
      {"a row halves along its length", 4, 1, {10, 20, 30, 50}, 2, 1, {15, 40}},
      {"a column halves along its length", 1, 4, {10, 20, 30, 50}, 1, 2, {15, 40}},
      {"an odd side leaves its last texel out", 3, 3, {8, 8, 99, 8, 8, 99, 99, 99, 99}, 1, 1, {8}},
      {"1x1 stays 1x1", 1, 1, {77}, 1, 1, {77}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> src = Grey(c.src);
    const MipLevel out = HalveMipLevel(src.data(), c.width, c.height);
    EXPECT_EQ(out.width, c.outWidth) << c.what;
    EXPECT_EQ(out.height, c.outHeight) << c.what;
    EXPECT_EQ(out.pixels, Grey(c.expected)) << c.what;
  }
}

TEST(MipChainTest, ChannelsAreAveragedApart) {
  // Red, green, blue, alpha each from their own bytes: no channel bleeds into another.
  const std::vector<uint8_t> src = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0};
  const MipLevel out = HalveMipLevel(src.data(), 2, 2);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{64, 64, 64, 128}));
}

TEST(MipChainTest, AChainEndsAtOneByOneAfterTheDriversLevelCount) {
  // 16x4: 8x2, 4x1, 2x1, 1x1 — the floor(log2(max side)) levels a driver allocates.
  std::vector<uint8_t> pixels(16 * 4 * 4, 200);
  MipLevel level{16, 4, pixels};
  int levels = 0;
  while (level.width > 1 || level.height > 1) {
    level = HalveMipLevel(level.pixels.data(), level.width, level.height);
    ++levels;
    for (uint8_t v : level.pixels) ASSERT_EQ(v, 200) << "level " << levels;
  }
  EXPECT_EQ(levels, 4);
  EXPECT_EQ(level.pixels.size(), 4u);
}

}  // namespace
}  // namespace iron::test

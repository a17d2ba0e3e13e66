// engine/render/mip_chain.h — the smaller levels of a texture, made on the CPU.
//
// The renderer uploads every level itself instead of asking the driver to make them: a software
// driver makes them by drawing, and compiles the programs for that draw on every start.
// Pure CPU code; no GL.
#pragma once

#include <cstdint>
#include <vector>

namespace iron {

// One RGBA8 level: `pixels` holds width * height * 4 bytes, row 0 first.
struct MipLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The level below `src` (width * height * 4 bytes, width and height >= 1): max(1, w / 2) by
// max(1, h / 2), each texel the rounded mean of the 2x2 block above it (of the 2x1 or 1x2 block
// when a side is already 1). With an odd side the last row or column of `src` is left out, as
// a driver's box filter does.
MipLevel HalveMipLevel(const uint8_t* src, int width, int height);

}  // namespace iron

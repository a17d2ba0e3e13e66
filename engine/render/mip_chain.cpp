#include "engine/render/mip_chain.h"

#include <algorithm>

namespace iron {

MipLevel HalveMipLevel(const uint8_t* src, int width, int height) {
  MipLevel out;
  out.width = std::max(1, width / 2);
  out.height = std::max(1, height / 2);
  out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
  // Sources of each texel: columns x0, x1 and rows y0, y1 (the same when that side is 1).
  const int dx = width > 1 ? 1 : 0, dy = height > 1 ? 1 : 0;
  const size_t stride = size_t(width) * 4;
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row0 = src + size_t(y * (dy + 1)) * stride;
    const uint8_t* row1 = row0 + size_t(dy) * stride;
    uint8_t* dst = out.pixels.data() + size_t(y) * size_t(out.width) * 4;
    for (int x = 0; x < out.width; ++x) {
      const size_t a = size_t(x * (dx + 1)) * 4, b = a + size_t(dx) * 4;
      for (int c = 0; c < 4; ++c)
        dst[size_t(x) * 4 + size_t(c)] =
            uint8_t((row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
    }
  }
  return out;
}

}  // namespace iron

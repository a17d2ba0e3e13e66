#include "engine/ui/atlas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace iron::ui {
namespace {

constexpr int kWhiteBlock = 8;  // [px] side of the white block at the origin
constexpr int kShapeBox = 2 * UiAtlas::kShapeRadius + 2;  // [px] a shape with 1 px of margin
constexpr int kSubSamples = 4;                            // per axis, for the shapes' antialiasing
constexpr float kPi = 3.14159265358979f;

// Is (x, y) inside a five-pointed star of outer radius 1 centred at the origin (point up)?
bool InsideStar(float x, float y) {
  static const auto pts = [] {
    constexpr float inner = 0.45f;  // inner radius over the outer one
    std::array<glm::vec2, 10> p;
    for (int i = 0; i < 10; ++i) {
      const float a = -kPi / 2 + i * kPi / 5;
      const float r = (i % 2) ? inner : 1.0f;
      p[i] = {r * std::cos(a), r * std::sin(a)};
    }
    return p;
  }();
  bool in = false;  // even-odd rule
  for (int i = 0, j = 9; i < 10; j = i++) {
    if ((pts[i].y > y) != (pts[j].y > y) &&
        x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
      in = !in;
  }
  return in;
}

// A triangle pointing right ("play"), inscribed in the unit circle.
bool InsideTriangle(float x, float y) {
  const glm::vec2 a(1, 0), b(-0.5f, -0.866f), c(-0.5f, 0.866f), p(x, y);
  auto side = [](glm::vec2 u, glm::vec2 v, glm::vec2 q) {
    return (v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x);
  };
  const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

}  // namespace

UiAtlas& UiAtlas::Get() {
  static UiAtlas atlas;
  return atlas;
}

UiAtlas::UiAtlas() : texture_(std::make_shared<OverlayTexture>()) {
  texture_->width = texture_->height = kSize;
  texture_->format = OverlayPixels::Coverage8;  // drawn white; the byte is the alpha
  texture_->pixels.assign(size_t(kSize) * kSize, 0);
  DrawShapes();
  glyphTop_ = kShapeBox + 2;
  shelfY_ = glyphTop_;
}

void UiAtlas::DrawShapes() {
  auto& px = texture_->pixels;
  for (int y = 0; y < kWhiteBlock; ++y)
    for (int x = 0; x < kWhiteBlock; ++x) px[size_t(y) * kSize + x] = 255;
  white_ = glm::vec2(kWhiteBlock / 2.0f) / float(kSize);

  // Each shape: a box at (left, 0) whose centre is a texel corner, so that its quadrants map to
  // whole texels (rounded corners take one quadrant of the disc each).
  const float R = kShapeRadius;
  auto draw = [&](int left, AtlasRegion* region, auto inside) {
    const float cx = left + 1 + R, cy = 1 + R;
    for (int y = 0; y < kShapeBox; ++y) {
      for (int x = left; x < left + kShapeBox; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSubSamples; ++sy)
          for (int sx = 0; sx < kSubSamples; ++sx) {
            const float fx = (x + (sx + 0.5f) / kSubSamples - cx) / R;
            const float fy = (y + (sy + 0.5f) / kSubSamples - cy) / R;
            hits += inside(fx, fy);
          }
        px[size_t(y) * kSize + x] = uint8_t(hits * 255 / (kSubSamples * kSubSamples));
      }
    }
    region->uv0 = glm::vec2(cx - R, cy - R) / float(kSize);
    region->uv1 = glm::vec2(cx + R, cy + R) / float(kSize);
  };
  int left = kWhiteBlock + 8;
  draw(left, &disc_, [](float x, float y) { return x * x + y * y < 1.0f; });
  left += kShapeBox + 2;
  draw(left, &ring_, [](float x, float y) {
    const float d = x * x + y * y;
    return d < 1.0f && d >= kRingInner * kRingInner;
  });
  left += kShapeBox + 2;
  draw(left, &star_, InsideStar);
  left += kShapeBox + 2;
  draw(left, &triangle_, InsideTriangle);
}

uint8_t UiAtlas::CoverageAt(int x, int y) const {
  x = std::clamp(x, 0, kSize - 1);
  y = std::clamp(y, 0, kSize - 1);
  return texture_->pixels[size_t(y) * kSize + x];
}

bool UiAtlas::Allocate(int w, int h, glm::ivec2* at) {
  if (w + 1 > kSize || h + 1 > kSize - glyphTop_) return false;
  if (shelfX_ + w + 1 > kSize) {  // next shelf
    shelfY_ += shelfHeight_;
    shelfX_ = 0;
    shelfHeight_ = 0;
  }
  if (shelfY_ + h + 1 > kSize) return false;
  *at = {shelfX_, shelfY_};
  shelfX_ += w + 1;
  shelfHeight_ = std::max(shelfHeight_, h + 1);
  return true;
}

void UiAtlas::Blit(glm::ivec2 at, int w, int h, const uint8_t* coverage, int stride) {
  auto& px = texture_->pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(at.y + y) * kSize + at.x + x] = coverage[y * stride + x];
  ++texture_->version;
}

void UiAtlas::ResetGlyphs() {
  auto& px = texture_->pixels;
  std::fill(px.begin() + ptrdiff_t(glyphTop_) * kSize, px.end(), uint8_t(0));
  shelfX_ = 0;
  shelfY_ = glyphTop_;
  shelfHeight_ = 0;
  ++generation_;
  ++texture_->version;
}

}  // namespace iron::ui

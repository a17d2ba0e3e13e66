// engine/ui/atlas.h — the one texture most of the UI draws from: a white texel for plain colour,
// antialiased shapes (disc, ring, star, triangle) for rounded corners, knobs and icons, and the
// glyphs of the text. One texture keeps a whole HUD in one or two overlay batches.
//
// Layout (1024 x 1024, one byte a texel: the shape's coverage, drawn as white with it as alpha;
// 1 MB here and as much in the driver, where RGBA took 4 of each): the top band holds the
// white block and the shapes, the rest is shelves of glyphs packed on demand. When the glyph
// area is full it is cleared and `generation()` grows; every cached glyph is then stale.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>

#include "engine/render/overlay.h"

namespace iron::ui {

// A rectangle of the atlas in texture coordinates [0..1].
struct AtlasRegion {
  glm::vec2 uv0{0};  // top-left
  glm::vec2 uv1{0};  // bottom-right
};

class UiAtlas {
 public:
  static constexpr int kSize = 1024;                  // [px] width and height
  static constexpr int kShapeRadius = 64;             // [px] radius of the disc and ring
  static constexpr float kRingInner = 52.0f / 64.0f;  // inner radius of the ring / outer

  static UiAtlas& Get();

  const std::shared_ptr<OverlayTexture>& texture() const { return texture_; }
  glm::vec2 whiteUv() const { return white_; }  // a texel inside the white block
  // Square regions whose inscribed circle has radius kShapeRadius.
  const AtlasRegion& disc() const { return disc_; }
  const AtlasRegion& ring() const { return ring_; }
  const AtlasRegion& star() const { return star_; }
  const AtlasRegion& triangle() const { return triangle_; }

  // Glyph area: finds room for a w x h bitmap (1 px apart from its neighbours). False when full.
  bool Allocate(int w, int h, glm::ivec2* at);
  // Copies an 8-bit coverage bitmap to `at` and bumps the version.
  void Blit(glm::ivec2 at, int w, int h, const uint8_t* coverage, int stride);
  // Clears the glyph area; `generation` grows.
  void ResetGlyphs();
  uint32_t generation() const { return generation_; }
  // The coverage [0..255] of texel (x, y), clamped to the atlas.
  uint8_t CoverageAt(int x, int y) const;

 private:
  UiAtlas();
  void DrawShapes();

  std::shared_ptr<OverlayTexture> texture_;
  glm::vec2 white_{0};
  AtlasRegion disc_, ring_, star_, triangle_;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  int glyphTop_ = 0;
  uint32_t generation_ = 1;
};

}  // namespace iron::ui

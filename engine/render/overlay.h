// engine/render/overlay.h — the screen-space overlay the UI fills each frame and the renderer
// draws on top of the 3D view. Pure data: no GL here.
//
// Coordinates are window pixels, origin top-left, +y down. Triangles are drawn in order with
// premultiplied-free ("straight") alpha blending, no depth test. A texture is CPU pixels the
// renderer uploads when its version changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace iron {

// What a byte of `OverlayTexture::pixels` holds. Coverage is white with the byte as alpha: masks,
// shapes and glyphs at a quarter of the memory of RGBA, drawn the same.
enum class OverlayPixels : uint8_t { Rgba8, Coverage8 };

// Pixels, row 0 at the top. Bump `version` after changing `pixels`.
struct OverlayTexture {
  int width = 0;
  int height = 0;
  OverlayPixels format = OverlayPixels::Rgba8;
  std::vector<uint8_t> pixels;  // width * height * BytesPerPixel(format)
  uint32_t version = 1;
  bool linearFilter = true;
  // Renderer-owned GPU handle and the version it holds; the renderer fills these in.
  uint32_t gpuHandle = 0;
  uint32_t gpuVersion = 0;
};

constexpr int BytesPerPixel(OverlayPixels f) {
  return f == OverlayPixels::Coverage8 ? 1 : 4;
}

struct OverlayVertex {
  glm::vec2 position;  // [px]
  glm::vec2 uv;        // [0..1]
  glm::vec4 color;     // [0..1] multiplied with the texture
};

// A run of triangles sharing a texture (null: plain colour) and a scissor rectangle.
struct OverlayBatch {
  std::shared_ptr<OverlayTexture> texture;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  glm::vec4 scissor{0, 0, 0, 0};  // x, y, w, h [px]; w == 0: no scissor
};

struct OverlayDrawList {
  std::vector<OverlayVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<OverlayBatch> batches;

  void Clear() {
    vertices.clear();
    indices.clear();
    batches.clear();
  }
  // Appends one quad (corners in pixels) with a texture region; merges into the last batch when
  // the texture and scissor match.
  void AddQuad(const glm::vec2& topLeft, const glm::vec2& bottomRight, const glm::vec4& color,
               const std::shared_ptr<OverlayTexture>& texture = nullptr, glm::vec2 uv0 = {0, 0},
               glm::vec2 uv1 = {1, 1});
  // Appends arbitrary triangles (indices relative to the first of `verts`).
  void AddTriangles(const OverlayVertex* verts, size_t vertCount, const uint32_t* idx, size_t idxCount,
                    const std::shared_ptr<OverlayTexture>& texture = nullptr);
  glm::vec4 scissor{0, 0, 0, 0};  // applies to what is added next

 private:
  OverlayBatch& BatchFor(const std::shared_ptr<OverlayTexture>& texture);
};

// The overlay of the current frame: the UI writes it during its late step, the renderer reads it.
OverlayDrawList& CurrentOverlay();
// Whether anything draws the overlay: the renderer says so while it runs. Headless, the UI
// leaves the overlay unbuilt.
void SetOverlayDrawn(bool drawn);
bool OverlayDrawn();

}  // namespace iron

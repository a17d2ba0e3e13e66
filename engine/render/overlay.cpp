/*
 * Collects the UI's triangles into shared vertex and index arrays, cut into batches that can each
 * be drawn in one go. Both Add methods ask BatchFor for the run to extend, then append their
 * geometry and raise its index count.
 */
#include "engine/render/overlay.h"

namespace iron {

// Compares with the last batch only, because joining an earlier one would change the drawing
// order. Call it before appending indices: a new batch starts at the current end of `indices`. The
// reference holds until the next batch is added.
OverlayBatch& OverlayDrawList::BatchFor(const std::shared_ptr<OverlayTexture>& texture) {
  if (batches.empty() || batches.back().texture != texture || batches.back().scissor != scissor) {
    OverlayBatch b;
    b.texture = texture;
    b.firstIndex = static_cast<uint32_t>(indices.size());
    b.scissor = scissor;
    batches.push_back(std::move(b));
  }
  return batches.back();
}

void OverlayDrawList::AddQuad(const glm::vec2& tl, const glm::vec2& br, const glm::vec4& color,
                              const std::shared_ptr<OverlayTexture>& texture, glm::vec2 uv0, glm::vec2 uv1) {
  OverlayBatch& b = BatchFor(texture);
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.push_back({{tl.x, tl.y}, {uv0.x, uv0.y}, color});
  vertices.push_back({{br.x, tl.y}, {uv1.x, uv0.y}, color});
  vertices.push_back({{br.x, br.y}, {uv1.x, uv1.y}, color});
  vertices.push_back({{tl.x, br.y}, {uv0.x, uv1.y}, color});
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
  b.indexCount += 6;
}

void OverlayDrawList::AddTriangles(const OverlayVertex* verts, size_t vertCount, const uint32_t* idx,
                                   size_t idxCount, const std::shared_ptr<OverlayTexture>& texture) {
  OverlayBatch& b = BatchFor(texture);
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.insert(vertices.end(), verts, verts + vertCount);
  // Shifts the caller's indices to where its vertices landed in the shared array.
  for (size_t i = 0; i < idxCount; ++i) indices.push_back(base + idx[i]);
  b.indexCount += static_cast<uint32_t>(idxCount);
}

OverlayDrawList& CurrentOverlay() {
  static OverlayDrawList list;
  return list;
}

namespace {
bool gOverlayDrawn = false;
}
void SetOverlayDrawn(bool drawn) {
  gOverlayDrawn = drawn;
}
bool OverlayDrawn() {
  return gOverlayDrawn;
}

}  // namespace iron

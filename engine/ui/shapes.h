// engine/ui/shapes.h — the triangles of UI images: textured quads, rounded rectangles (corners
// from the atlas's antialiased disc, nine quads), and fills that cut them horizontally,
// vertically or radially (clipping each quad against half-planes, emitted as triangle fans).
#pragma once

#include <glm/glm.hpp>
#include <memory>

#include "engine/render/overlay.h"
#include "engine/ui/rect.h"

namespace iron::ui {

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

// How much of an image shows. Origins, as in the editors people know:
//   Horizontal: 0 left, 1 right.  Vertical: 0 bottom, 1 top.
//   Radial360: 0 bottom, 1 right, 2 top, 3 left (the edge the sweep starts from).
struct FillSpec {
  FillMethod method = FillMethod::None;
  float amount = 1;  // [0..1]
  int origin = 0;
  bool clockwise = true;  // Radial360 only
};

// A quad of the image's rect (or part of it) with texture coordinates, clipped by `fill`, whose
// frame (edges and centre) is `fillRect`.
void DrawQuad(OverlayDrawList& list, const std::shared_ptr<OverlayTexture>& texture, const Rect& r,
              glm::vec2 uv0, glm::vec2 uv1, const glm::vec4& color, const FillSpec& fill,
              const Rect& fillRect);

// A plain-colour rectangle with rounded corners of `radius` [px] (clamped to half the shorter
// side), from the UI atlas, clipped by `fill` over the rect itself.
void DrawRoundedRect(OverlayDrawList& list, const Rect& r, float radius, const glm::vec4& color,
                     const FillSpec& fill);

// A plain-colour rectangle.
void DrawSolidRect(OverlayDrawList& list, const Rect& r, const glm::vec4& color);

}  // namespace iron::ui

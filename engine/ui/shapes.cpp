/*
 * Builds the quads and triangles of filled rectangles for an overlay draw list. RegionOf turns a
 * fill into half-planes, and EmitQuad adds a quad whole, drops it, or cuts it with Clip once per
 * plane and hands the remaining polygon to EmitFan. The region is computed once per shape and
 * applied to each of its quads, so a shape made of several quads is cut as one. Plain colours use
 * the atlas's white texel, and rounded corners its disc.
 */
#include "engine/ui/shapes.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/atlas.h"

namespace iron::ui {
namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr int kMaxClipVerts = 12;  // a quad cut by two half-planes has at most 6

struct ClipVert {
  glm::vec2 p, uv;
};

// Keeps the points where dot(n, p) + d >= 0.
struct Plane {
  glm::vec2 n;
  float d;
  float Eval(glm::vec2 p) const { return n.x * p.x + n.y * p.y + d; }
};

// The region a fill keeps: up to two convex pieces, each the intersection of up to two planes.
struct FillRegion {
  // Pieces are drawn separately and must not overlap, or a translucent colour would be blended
  // twice there.
  enum Kind { Everything, Nothing, Pieces } kind = Everything;
  struct Piece {
    Plane planes[2];
    int count = 0;
  } pieces[2];
  int pieceCount = 0;
};

// Screen direction of an angle measured clockwise from "up" (screen +y is down).
glm::vec2 Dir(float degrees) {
  return {std::sin(degrees * kDegToRad), -std::cos(degrees * kDegToRad)};
}

FillRegion RegionOf(const FillSpec& fill, const Rect& r) {
  FillRegion out;
  // A full fill counts as Everything, which spares the clipping and keeps the radial sweep below
  // 360 degrees.
  if (fill.method == FillMethod::None || fill.amount >= 1.0f) return out;
  const float f = std::clamp(fill.amount, 0.0f, 1.0f);
  if (f <= 0.0f) {
    out.kind = FillRegion::Nothing;
    return out;
  }
  out.kind = FillRegion::Pieces;
  switch (fill.method) {
    case FillMethod::Horizontal:
      // For a rect with x = 100, width 200 and amount 0.25, origin 0 keeps x <= 150 and origin 1
      // keeps x >= 250.
      out.pieces[0].planes[0] = fill.origin == 1 ? Plane{{1, 0}, -(r.x + r.width * (1 - f))}
                                                 : Plane{{-1, 0}, r.x + r.width * f};
      out.pieces[0].count = 1;
      out.pieceCount = 1;
      break;
    case FillMethod::Vertical:
      out.pieces[0].planes[0] = fill.origin == 1 ? Plane{{0, -1}, r.y + r.height * f}
                                                 : Plane{{0, 1}, -(r.y + r.height * (1 - f))};
      out.pieces[0].count = 1;
      out.pieceCount = 1;
      break;
    case FillMethod::Radial360: {
      static constexpr float kStart[4] = {180, 90, 0, 270};  // bottom, right, top, left
      const float sweep = 360.0f * f;
      const float start = kStart[std::clamp(fill.origin, 0, 3)];
      // The sector is always described clockwise, so a counter-clockwise fill begins at start -
      // sweep and ends at start.
      const float a = fill.clockwise ? start : start - sweep;
      const glm::vec2 c = r.center();
      // Each piece spans at most 180 degrees, so that it is convex.
      const float bounds[3] = {a, a + std::min(sweep, 180.0f), a + sweep};
      // From the top, clockwise, amount 0.75 sweeps 270 degrees: the bounds are 0, 180 and 270,
      // giving two pieces. Amount 0.25 gives 0, 90 and 90, and only the first piece is used.
      out.pieceCount = sweep > 180.0f ? 2 : 1;
      for (int i = 0; i < out.pieceCount; ++i) {
        const glm::vec2 da = Dir(bounds[i]), db = Dir(bounds[i + 1]);
        // n1 keeps what lies clockwise of da, n2 what lies counter-clockwise of db. For 0 to 90
        // degrees, n1 = (1, 0) keeps the right half and n2 = (0, -1) the upper half, which
        // together leave the top-right quarter.
        const glm::vec2 n1(-da.y, da.x), n2(db.y, -db.x);
        out.pieces[i].planes[0] = {n1, -glm::dot(n1, c)};
        out.pieces[i].planes[1] = {n2, -glm::dot(n2, c)};
        out.pieces[i].count = 2;
      }
      break;
    }
    case FillMethod::None:
      break;
  }
  return out;
}

// Cuts a convex polygon by one plane: corners on the kept side are copied, and each edge that
// changes sides adds its crossing point. Returns the new corner count, 0 when nothing is left.
// `out` must not be `in`, because the last edge reads in[0] again.
int Clip(const ClipVert* in, int n, const Plane& pl, ClipVert* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const ClipVert& a = in[i];
    const ClipVert& b = in[(i + 1) % n];
    const float da = pl.Eval(a.p), db = pl.Eval(b.p);
    if (da >= 0) out[m++] = a;
    if ((da >= 0) != (db >= 0)) {
      // The ends lie on different sides, so da - db is never 0. The UV uses the same t, which cuts
      // the image instead of squeezing it.
      const float t = da / (da - db);
      out[m++] = {a.p + (b.p - a.p) * t, a.uv + (b.uv - a.uv) * t};
    }
  }
  return m;
}

void EmitFan(OverlayDrawList& list, const std::shared_ptr<OverlayTexture>& tex, const ClipVert* v,
             int n, const glm::vec4& color) {
  if (n < 3) return;
  OverlayVertex verts[kMaxClipVerts];
  uint32_t idx[3 * kMaxClipVerts];
  for (int i = 0; i < n; ++i) verts[i] = {v[i].p, v[i].uv, color};
  int k = 0;
  // A fan from corner 0 covers the polygon only because clipping keeps it convex; n corners give n
  // - 2 triangles, so 6 give 4.
  for (int i = 1; i + 1 < n; ++i) {
    idx[k++] = 0;
    idx[k++] = uint32_t(i);
    idx[k++] = uint32_t(i + 1);
  }
  list.AddTriangles(verts, size_t(n), idx, size_t(k), tex);
}

void EmitQuad(OverlayDrawList& list, const std::shared_ptr<OverlayTexture>& tex, glm::vec2 p0,
              glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, const glm::vec4& color,
              const FillRegion& region) {
  if (p1.x <= p0.x || p1.y <= p0.y || region.kind == FillRegion::Nothing) return;
  if (region.kind == FillRegion::Everything) {
    list.AddQuad(p0, p1, color, tex, uv0, uv1);
    return;
  }
  const ClipVert quad[4] = {
      {p0, uv0}, {{p1.x, p0.y}, {uv1.x, uv0.y}}, {p1, uv1}, {{p0.x, p1.y}, {uv0.x, uv1.y}}};
  for (int i = 0; i < region.pieceCount; ++i) {
    ClipVert a[kMaxClipVerts], b[kMaxClipVerts];
    int n = 4;
    std::copy(quad, quad + 4, a);
    for (int k = 0; k < region.pieces[i].count && n > 0; ++k) {
      n = Clip(a, n, region.pieces[i].planes[k], b);
      std::copy(b, b + n, a);
    }
    EmitFan(list, tex, a, n, color);
  }
}

}  // namespace

void DrawQuad(OverlayDrawList& list, const std::shared_ptr<OverlayTexture>& texture, const Rect& r,
              glm::vec2 uv0, glm::vec2 uv1, const glm::vec4& color, const FillSpec& fill,
              const Rect& fillRect) {
  // The fill is measured on `fillRect`, not on `r`, so a quad that is part of a larger shape can
  // be cut by the fill of the whole.
  EmitQuad(list, texture, r.min(), r.max(), uv0, uv1, color, RegionOf(fill, fillRect));
}

void DrawSolidRect(OverlayDrawList& list, const Rect& r, const glm::vec4& color) {
  const UiAtlas& atlas = UiAtlas::Get();
  if (r.width <= 0 || r.height <= 0) return;
  list.AddQuad(r.min(), r.max(), color, atlas.texture(), atlas.whiteUv(), atlas.whiteUv());
}

// Nine quads: four corners from the disc's quadrants, four edges from the disc's middle row and
// column (the antialiased edge, stretched), and the white middle.
void DrawRoundedRect(OverlayDrawList& list, const Rect& r, float radius, const glm::vec4& color,
                     const FillSpec& fill) {
  const UiAtlas& atlas = UiAtlas::Get();
  const auto& tex = atlas.texture();
  const FillRegion region = RegionOf(fill, r);
  // Half the shorter side is the limit, so opposite corners never overlap. A 100x20 rect stops at
  // 10, where ys[1] equals ys[2] and EmitQuad skips the empty middle row.
  const float rad = std::clamp(radius, 0.0f, std::min(r.width, r.height) * 0.5f);
  const glm::vec2 w = atlas.whiteUv();
  // Below half a pixel the rounding is dropped, and one quad replaces nine.
  if (rad < 0.5f) {
    EmitQuad(list, tex, r.min(), r.max(), w, w, color, region);
    return;
  }
  const AtlasRegion& d = atlas.disc();
  const glm::vec2 dc = (d.uv0 + d.uv1) * 0.5f;  // the disc's centre: a texel corner, fully inside
  const float xs[4] = {r.x, r.x + rad, r.x + r.width - rad, r.x + r.width};
  const float ys[4] = {r.y, r.y + rad, r.y + r.height - rad, r.y + r.height};
  // The centre coordinate stands twice, so the middle column and row sample a single line of the
  // disc however long they are.
  const float us[4] = {d.uv0.x, dc.x, dc.x, d.uv1.x};
  const float vs[4] = {d.uv0.y, dc.y, dc.y, d.uv1.y};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      EmitQuad(list, tex, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]},
               {us[i + 1], vs[j + 1]}, color, region);
}

}  // namespace iron::ui

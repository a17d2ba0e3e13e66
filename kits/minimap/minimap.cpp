// kits/minimap/minimap.cpp — see minimap.h.
#include "kits/minimap/minimap.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"

namespace minimap {
namespace {
// Paints the ground plan into a pixel buffer when SetLayout is called; after that a draw only maps
// a circular fan onto it. MakeFrame gathers centre, radius, ground origin and heading axes for one
// draw, and the plan, the markers and ScreenPoint all convert through such a frame, so they agree
// on where a ground point lies. Draw layers from back to front: rim disc, plan if there is one,
// then markers and the player's arrow.
constexpr int kSegments = 48;        // of the map's circle
constexpr int kDotSides = 8;         // of a marker's dot
constexpr int kBorder = 4;           // [px] of `outside` around the painted plan (what clamping shows)
constexpr int kMaxTextureSide = 2048;
constexpr float kPi = 3.14159265358979f;

glm::vec4 V(const iron::Color& c) { return {c.r, c.g, c.b, c.a}; }

// Rounds to nearest, so 0.5 becomes 128. The clamp comes first because a value outside 0..1 would
// not fit the byte.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
}  // namespace

IRON_REGISTER(Minimap) {
  t.Field<&Minimap::range>("range");
  t.Field<&Minimap::turnWithHeading>("turnWithHeading");
  t.Field<&Minimap::pixelsPerMetre>("pixelsPerMetre");
  t.Field<&Minimap::rimWidth>("rimWidth");
  t.Field<&Minimap::markerSize>("markerSize");
  t.Field<&Minimap::arrowSize>("arrowSize");
  t.Field<&Minimap::road>("road");
  t.Field<&Minimap::block>("block");
  t.Field<&Minimap::building>("building");
  t.Field<&Minimap::park>("park");
  t.Field<&Minimap::outside>("outside");
  t.Field<&Minimap::rim>("rim");
  t.Field<&Minimap::arrow>("arrow");
  t.Field<&Minimap::soldier>("soldier");
  t.Field<&Minimap::vehicle>("vehicle");
  t.Field<&Minimap::drone>("drone");
  t.Field<&Minimap::flyingRobot>("flyingRobot");
  t.Field<&Minimap::player>("player");
}

// ---- the plan, painted once -----------------------------------------------------------------

void Minimap::SetLayout(const MapLayout& layout) {
  const glm::vec2 size = layout.extentMax - layout.extentMin;
  // The negated comparison also catches a NaN extent, which a plain size.x <= 0 would let through.
  if (!(size.x > 0) || !(size.y > 0)) {
    texture_.reset();
    return;
  }
  const float ppm = std::clamp(pixelsPerMetre, 0.1f, 8.0f);
  // The border is added around the scaled plan: 200 m at 1.25 px/m gives 250 + 8 = 258 pixels.
  // When the cap applies, sx and sy below shrink the plan to fit, so it loses detail but is not
  // cropped.
  const int w = std::min(kMaxTextureSide, static_cast<int>(std::ceil(size.x * ppm)) + 2 * kBorder);
  const int h = std::min(kMaxTextureSide, static_cast<int>(std::ceil(size.y * ppm)) + 2 * kBorder);
  auto tex = std::make_shared<iron::OverlayTexture>();
  tex->width = w;
  tex->height = h;
  tex->pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  // Fills the half-open pixel range from (x0, y0) up to but not including (x1, y1), cut to the
  // texture. An inverted or outside range paints nothing, and the colour's alpha is replaced by
  // 255.
  auto fill = [&](int x0, int y0, int x1, int y1, const iron::Color& c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    const uint8_t px[4] = {Byte(c.r), Byte(c.g), Byte(c.b), 255};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) std::copy(px, px + 4, &tex->pixels[(static_cast<size_t>(y) * w + x) * 4]);
  };
  fill(0, 0, w, h, outside);
  // Row 0 is the plan's far (+Z) edge: north is up when the map does not turn.
  const float sx = (w - 2 * kBorder) / size.x, sy = (h - 2 * kBorder) / size.y;
  // px and py turn metres into pixel edges. Rectangles that share an edge round it to the same
  // pixel, so with the half-open fill they meet without gap or overlap.
  auto px = [&](float x) { return kBorder + static_cast<int>(std::lround((x - layout.extentMin.x) * sx)); };
  auto py = [&](float z) { return kBorder + static_cast<int>(std::lround((layout.extentMax.y - z) * sy)); };
  fill(kBorder, kBorder, w - kBorder, h - kBorder, road);
  for (const MapLayout::Rect& r : layout.rects) {
    const iron::Color& c = r.area == MapLayout::Area::Road       ? road
                           : r.area == MapLayout::Area::Block    ? block
                           : r.area == MapLayout::Area::Building ? building
                                                                 : park;
    // The z limits swap places because rows grow towards -Z: the larger z gives the smaller row.
    fill(px(r.min.x), py(r.max.y), px(r.max.x), py(r.min.y), c);
  }
  tex->version = ++paints_;
  // Replaced only once fully painted, and as a new object, so a holder of the previous shared
  // texture keeps it unchanged.
  texture_ = std::move(tex);
  extentMin_ = layout.extentMin;
  extentMax_ = layout.extentMax;
}

// ---- one draw -------------------------------------------------------------------------------

struct Minimap::Frame {
  glm::vec2 centre;       // [px]
  float radius;           // [px] of the map's circle
  glm::vec2 origin;       // [m] (x, z) the map is centred on
  glm::vec2 fwd, right;   // unit (x, z): what points up and right on screen
  float pxPerMetre;
  float scale;            // canvas scale: reference units to pixels
};

// Without a player the map is centred on the plan with north up. North also stays up when the
// player looks straight up or down, because that direction has no ground part to normalize.
Minimap::Frame Minimap::MakeFrame(float scale) const {
  Frame f;
  f.scale = scale;
  const iron::ui::Rect& r = rect();
  f.centre = r.center();
  // A 160 by 200 pixel rect with a 4 pixel rim at scale 1 gives a radius of 80 - 4 = 76. A rim
  // wider than the rect gives 0, not a negative radius.
  f.radius = std::max(0.0f, std::min(r.width, r.height) * 0.5f - rimWidth * scale);
  f.origin = (extentMin_ + extentMax_) * 0.5f;
  f.fwd = {0, 1};
  if (const iron::Transform* p = player.get()) {
    const glm::vec3 at = p->position();
    f.origin = {at.x, at.z};
    const glm::vec3 ahead = p->forward();
    if (turnWithHeading && std::abs(ahead.x) + std::abs(ahead.z) > 1e-4f)
      f.fwd = glm::normalize(glm::vec2(ahead.x, ahead.z));
  }
  // For north, fwd (0, 1) gives right (1, 0), which is +X.
  f.right = {f.fwd.y, -f.fwd.x};  // +Z forward, +X right
  f.pxPerMetre = f.radius / std::max(range, 1e-3f);
  return f;
}

// Projects the offset from the map's origin onto the right and forward axes; the forward part is
// negated because screen y grows downwards. The result is not clamped: a point off the map gets
// its true position outside the circle, and onMap, which may be null, tells the caller so.
glm::vec2 Minimap::ScreenPoint(const glm::vec3& world, bool* onMap) const {
  const Frame f = MakeFrame(canvasScale());
  const glm::vec2 d = glm::vec2(world.x, world.z) - f.origin;
  const glm::vec2 offset(glm::dot(d, f.right) * f.pxPerMetre, -glm::dot(d, f.fwd) * f.pxPerMetre);
  if (onMap) *onMap = glm::length(offset) <= f.radius;
  return f.centre + offset;
}

void Minimap::Draw(iron::ui::DrawContext& ctx) {
  const iron::ui::Rect& r = rect();
  if (r.width <= 0 || r.height <= 0) return;
  const Frame f = MakeFrame(ctx.scale);
  DrawRim(ctx.list, f);
  if (texture_) DrawMap(ctx.list, f);
  DrawMarkers(ctx.list, f, ctx.scale);
}

void Minimap::DrawRim(iron::OverlayDrawList& list, const Frame& f) const {
  // One disc behind the map, a rim's width wider: the rim, and the backdrop while no plan is set.
  iron::OverlayVertex v[kSegments + 2];
  uint32_t idx[kSegments * 3];
  const float outer = f.radius + rimWidth * f.scale;
  v[0] = {f.centre, {0, 0}, V(rim)};
  // One vertex more than there are segments: the last repeats the first angle, so the final
  // triangle closes the circle without wrapping its index.
  for (int i = 0; i <= kSegments; ++i) {
    const float a = 2 * kPi * i / kSegments;
    v[i + 1] = {f.centre + outer * glm::vec2(std::cos(a), std::sin(a)), {0, 0}, V(rim)};
  }
  for (int i = 0; i < kSegments; ++i) {
    idx[i * 3] = 0;
    idx[i * 3 + 1] = i + 1;
    idx[i * 3 + 2] = i + 2;
  }
  list.AddTriangles(v, kSegments + 2, idx, kSegments * 3);
}

void Minimap::DrawMap(iron::OverlayDrawList& list, const Frame& f) const {
  // The window into the plan: each corner of the fan maps back to the ground point it shows.
  const glm::vec2 size = extentMax_ - extentMin_;
  const float bw = static_cast<float>(kBorder) / texture_->width, bh = static_cast<float>(kBorder) / texture_->height;
  // Reverses the projection of ScreenPoint, then places the ground point inside the texture's
  // border. With a width of 258 the plan's left edge lands at u = 4/258 and its right edge at
  // 254/258, so only ground outside the plan reaches the border. The v axis runs from the far +Z
  // edge, matching the painted rows.
  auto uv = [&](glm::vec2 offsetPx) {
    const glm::vec2 d = f.right * (offsetPx.x / f.pxPerMetre) - f.fwd * (offsetPx.y / f.pxPerMetre);
    const glm::vec2 p = f.origin + d;
    return glm::vec2(bw + (p.x - extentMin_.x) / size.x * (1 - 2 * bw),
                     bh + (extentMax_.y - p.y) / size.y * (1 - 2 * bh));
  };
  iron::OverlayVertex v[kSegments + 2];
  uint32_t idx[kSegments * 3];
  const glm::vec4 white(1);
  v[0] = {f.centre, uv({0, 0}), white};
  for (int i = 0; i <= kSegments; ++i) {
    const float a = 2 * kPi * i / kSegments;
    const glm::vec2 o = f.radius * glm::vec2(std::cos(a), std::sin(a));
    v[i + 1] = {f.centre + o, uv(o), white};
  }
  for (int i = 0; i < kSegments; ++i) {
    idx[i * 3] = 0;
    idx[i * 3 + 1] = i + 1;
    idx[i * 3 + 2] = i + 2;
  }
  list.AddTriangles(v, kSegments + 2, idx, kSegments * 3, texture_);
}

glm::vec4 Minimap::ColorOf(MarkerKind k) const {
  switch (k) {
    case MarkerKind::Soldier: return V(soldier);
    case MarkerKind::Vehicle: return V(vehicle);
    case MarkerKind::Drone: return V(drone);
    case MarkerKind::FlyingRobot: return V(flyingRobot);
  }
  // Reached when the value is none of the four kinds; it then takes the soldier colour.
  return V(soldier);
}

// Each kind has a shape of its own as well as a colour, so the map reads without telling colours
// apart: a round dot, a square, a triangle pointing up, a diamond. Window pixels are +y down.
Minimap::Shape Minimap::ShapeOf(MarkerKind k) {
  switch (k) {
    case MarkerKind::Soldier: return {kDotSides, 0.0f, 1.0f};
    case MarkerKind::Vehicle: return {4, kPi / 4, 1.2f};
    case MarkerKind::Drone: return {3, -kPi / 2, 1.35f};
    case MarkerKind::FlyingRobot: return {4, 0.0f, 1.3f};
  }
  return {kDotSides, 0.0f, 1.0f};
}

void Minimap::DrawMarkers(iron::OverlayDrawList& list, const Frame& f, float scale) const {
  const float dot = markerSize * scale * 0.5f;
  for (const MinimapMarker* m : MinimapMarker::active()) {
    const glm::vec3 w = m->transform().position();
    const glm::vec2 d = glm::vec2(w.x, w.z) - f.origin;
    glm::vec2 o(glm::dot(d, f.right) * f.pxPerMetre, -glm::dot(d, f.fwd) * f.pxPerMetre);
    const float len = glm::length(o);
    const bool off = len > f.radius - dot;
    if (off && !m->showAtEdge) continue;
    if (off) o *= (f.radius - dot) / len;  // waits at the rim, in its direction
    const glm::vec4 c = ColorOf(m->kind);
    const Shape s = ShapeOf(m->kind);
    iron::OverlayVertex v[kDotSides + 1];
    uint32_t idx[kDotSides * 3];
    // Off the map a dot is drawn smaller, so the eye tells "there" from "over there".
    const float rad = (off ? dot * 0.75f : dot) * s.size;
    v[0] = {f.centre + o, {0, 0}, c};
    for (int i = 0; i < s.sides; ++i) {
      const float a = s.turn + 2 * kPi * i / s.sides;
      v[i + 1] = {f.centre + o + rad * glm::vec2(std::cos(a), std::sin(a)), {0, 0}, c};
      idx[i * 3] = 0;
      idx[i * 3 + 1] = i + 1;
      idx[i * 3 + 2] = (i + 1) % s.sides + 1;
    }
    list.AddTriangles(v, s.sides + 1, idx, s.sides * 3);
  }
  // The player: an arrow along the heading (up when the map turns with it).
  const float a = arrowSize * scale;
  glm::vec2 up(0, -1);
  if (!turnWithHeading && player) {
    const glm::vec3 ahead = player->forward();
    if (std::abs(ahead.x) + std::abs(ahead.z) > 1e-4f) {
      const glm::vec2 h = glm::normalize(glm::vec2(ahead.x, ahead.z));
      up = {h.x, -h.y};
    }
  }
  const glm::vec2 side(-up.y, up.x);
  const iron::OverlayVertex v[4] = {{f.centre + up * (a * 0.6f), {0, 0}, V(arrow)},
                                    {f.centre - up * (a * 0.4f) + side * (a * 0.4f), {0, 0}, V(arrow)},
                                    {f.centre - up * (a * 0.15f), {0, 0}, V(arrow)},
                                    {f.centre - up * (a * 0.4f) - side * (a * 0.4f), {0, 0}, V(arrow)}};
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  list.AddTriangles(v, 4, idx, 6);
}

}  // namespace minimap

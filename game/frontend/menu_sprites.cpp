#include "game/frontend/menu_sprites.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "engine/ui/sprites.h"

namespace Robot {
namespace {

constexpr int kSize = 96;  // [px] every sprite is square

// Signed distance to a rounded box centred at c with half size h and corner radius r (< 0 inside).
float RoundBox(glm::vec2 p, glm::vec2 c, glm::vec2 h, float r) {
  const glm::vec2 q = glm::abs(p - c) - h + glm::vec2(r);
  return glm::length(glm::max(q, glm::vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}

// Coverage of a shape from its signed distance, one pixel of antialiasing.
float Cover(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

struct Painted {
  const char* name;
  std::shared_ptr<iron::OverlayTexture> texture;
};

// Paints every pixel from a function of its centre [px] to RGBA [0..1].
Painted Make(const char* name, const std::function<glm::vec4(glm::vec2)>& paint) {
  auto tex = std::make_shared<iron::OverlayTexture>();
  tex->width = tex->height = kSize;
  tex->pixels.resize(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const glm::vec4 c = glm::clamp(paint({x + 0.5f, y + 0.5f}), 0.0f, 1.0f);
      uint8_t* px = &tex->pixels[(y * kSize + x) * 4];
      for (int k = 0; k < 4; ++k) px[k] = static_cast<uint8_t>(std::lround(c[k] * 255));
    }
  return {name, std::move(tex)};
}

// A padlock; `open` lifts the shackle, its right leg out of the body.
glm::vec4 Padlock(glm::vec2 p, bool open) {
  const float body = RoundBox(p, {48, 62}, {28, 22}, 7);
  const glm::vec2 hinge = open ? glm::vec2(48, 24) : glm::vec2(48, 36);
  const float bodyTop = 44;
  float shackle = p.y <= hinge.y ? std::abs(glm::length(p - hinge) - 16) - 5 : 1e3f;
  auto leg = [&](float x, float bottom) {
    return RoundBox(p, {x, (hinge.y + bottom) / 2}, {5, (bottom - hinge.y) / 2}, 0);
  };
  shackle = std::min({shackle, leg(hinge.x - 16, bodyTop), leg(hinge.x + 16, open ? hinge.y + 8 : bodyTop)});
  const float keyhole = std::min(glm::length(p - glm::vec2(48, 58)) - 5, RoundBox(p, {48, 68}, {2.5f, 7}, 1));
  const float a = std::max(Cover(body), Cover(shackle));
  const float hole = Cover(keyhole) * Cover(body);
  return {1 - hole * 0.75f, 1 - hole * 0.75f, 1 - hole * 0.75f, a};
}

glm::vec4 Coin(glm::vec2 p) {
  const float r = glm::length(p - glm::vec2(48));
  const float disc = Cover(r - 44);
  const float rim = Cover(std::abs(r - 34) - 3);
  const float mark = Cover(RoundBox(p, {48, 48}, {7, 18}, 4));
  const float shade = 1 - 0.28f * std::max(rim, mark);
  return {shade, shade, shade, disc};
}

glm::vec4 Plate(glm::vec2 p, glm::vec3 top, glm::vec3 bottom, glm::vec3 border) {
  const float d = RoundBox(p, {48, 48}, {46, 46}, 16);
  const float t = p.y / kSize;
  glm::vec3 c = glm::mix(top, bottom, t);
  const float edge = Cover(std::abs(d + 2.5f) - 2.5f);
  c = glm::mix(c, border, edge);
  return {c, Cover(d)};
}

// A chevron pointing right (or left, mirrored).
glm::vec4 Chevron(glm::vec2 p, bool left) {
  if (left) p.x = kSize - p.x;
  auto segment = [&](glm::vec2 a, glm::vec2 b) {
    const glm::vec2 pa = p - a, ba = b - a;
    const float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
    return glm::length(pa - ba * h) - 9;
  };
  const float d = std::min(segment({32, 16}, {66, 48}), segment({66, 48}, {32, 80}));
  return {1, 1, 1, Cover(d)};
}

// Painted once, by whichever thread asks first.
const std::vector<Painted>& Pictures() {
  static const std::vector<Painted> pictures = [] {
    std::vector<Painted> v;
    v.push_back(Make("lock", [](glm::vec2 p) { return Padlock(p, false); }));
    v.push_back(Make("unlock", [](glm::vec2 p) { return Padlock(p, true); }));
    v.push_back(Make("coin", Coin));
    v.push_back(Make("arrow_left", [](glm::vec2 p) { return Chevron(p, true); }));
    v.push_back(Make("arrow_right", [](glm::vec2 p) { return Chevron(p, false); }));
    // Opaque at the left edge, clear at the right: the shade behind the main menu's column.
    v.push_back(Make("fade_right", [](glm::vec2 p) {
      const float t = p.x / kSize;
      return glm::vec4(1, 1, 1, t < 0.55f ? 1.0f : 1.0f - (t - 0.55f) / 0.45f);
    }));
    v.push_back(Make("level_plate", [](glm::vec2 p) {
      return Plate(p, {0.20f, 0.25f, 0.34f}, {0.12f, 0.15f, 0.21f}, {0.33f, 0.40f, 0.52f});
    }));
    v.push_back(Make("level_next", [](glm::vec2 p) {
      return Plate(p, {1.0f, 0.72f, 0.25f}, {0.93f, 0.42f, 0.10f}, {1.0f, 0.90f, 0.60f});
    }));
    return v;
  }();
  return pictures;
}
}  // namespace

void PaintMenuSprites() { Pictures(); }

void RegisterMenuSprites() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const Painted& p : Pictures()) iron::ui::Sprites::Register(p.name, {p.texture, {0, 0}, {1, 1}});
}

}  // namespace Robot

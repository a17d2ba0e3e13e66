// engine/ui/rect.h — a screen rectangle in window pixels (origin top-left, +y down).
#pragma once

#include <glm/glm.hpp>

namespace iron::ui {

struct Rect {
  float x = 0, y = 0;           // [px] top-left corner
  float width = 0, height = 0;  // [px] >= 0

  glm::vec2 min() const { return {x, y}; }
  glm::vec2 max() const { return {x + width, y + height}; }
  glm::vec2 size() const { return {width, height}; }
  glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Inclusive at the top-left edges, exclusive at the bottom-right ones, so that two rects that
  // share an edge never both contain a point.
  bool Contains(glm::vec2 p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace iron::ui

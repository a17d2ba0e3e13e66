// kits/minimap/minimap.h — Minimap, a round map drawn in its rect (a HUD corner): the ground
// plan seen from above, centred on `player` and turned so that the player's heading points up,
// with a dot for every MinimapMarker on the map and, for markers off it, a dot at the rim in
// their direction; an arrow in the middle is the player.
//
// Goes in: the plan, once (SetLayout: the ground's extent and rectangles of road, block,
// building and park); the player's pose each frame; the active markers.
// Comes out: triangles in the UI overlay at render time. The plan is painted into a texture
// once, on the CPU, when it is handed in (`pixelsPerMetre`, at most 2048 pixels a side); each
// frame only the round window into it moves, so a drawn frame costs three overlay batches at
// most: the rim (plain), the map (its texture), the markers and the arrow (plain).
// Depends on engine/core, engine/render (the overlay) and engine/ui (the element and its rect).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/ref.h"
#include "engine/core/transform.h"
#include "engine/render/overlay.h"
#include "engine/ui/element.h"
#include "kits/minimap/minimap_marker.h"

namespace minimap {

// The plan of the ground, in world metres on (x, z).
struct MapLayout {
  enum class Area : uint8_t { Road, Block, Building, Park };
  struct Rect {
    glm::vec2 min, max;  // [m] (x, z)
    Area area;
  };
  glm::vec2 extentMin{0}, extentMax{0};  // [m] the whole plan; outside it the map shows `outside`
  std::vector<Rect> rects;               // painted in order: later ones over earlier ones
};

class Minimap : public iron::ui::Element {
  IRON_COMPONENT(Minimap)

 public:
  // ---- Tuning ------------------------------------------------------------------------------
  float range = 110.0f;           // [m] from the centre to the rim of the map
  bool turnWithHeading = true;    // heading up (true) or north (+Z) up
  float pixelsPerMetre = 1.25f;   // [px/m] of the painted plan (0.1 .. 8)
  float rimWidth = 4.0f;          // [px] at canvas scale 1
  float markerSize = 7.0f;        // [px] diameter of a dot at canvas scale 1
  float arrowSize = 13.0f;        // [px] length of the player's arrow at canvas scale 1
  iron::Color road{0.23f, 0.24f, 0.27f, 1};
  iron::Color block{0.56f, 0.57f, 0.55f, 1};
  iron::Color building{0.78f, 0.76f, 0.70f, 1};
  iron::Color park{0.36f, 0.58f, 0.33f, 1};
  iron::Color outside{0.10f, 0.12f, 0.15f, 1};
  iron::Color rim{0.05f, 0.06f, 0.08f, 0.85f};
  iron::Color arrow{1, 1, 1, 1};
  iron::Color soldier{0.93f, 0.28f, 0.22f, 1};
  iron::Color vehicle{0.98f, 0.72f, 0.16f, 1};
  iron::Color drone{0.35f, 0.75f, 0.98f, 1};
  iron::Color flyingRobot{0.80f, 0.42f, 0.95f, 1};

  // ---- State -------------------------------------------------------------------------------
  iron::Ref<iron::Transform> player;  // the pose the map is centred on; none: the plan's centre

  // Paints the plan into the map texture (once per plan). An empty or inverted extent leaves
  // the map blank.
  void SetLayout(const MapLayout& layout);
  bool hasLayout() const { return texture_ != nullptr; }
  const std::shared_ptr<iron::OverlayTexture>& texture() const { return texture_; }
  uint32_t paints() const { return paints_; }  // plans painted so far

  // Where a world point falls on screen [px], and whether it is within the map's circle.
  glm::vec2 ScreenPoint(const glm::vec3& world, bool* onMap = nullptr) const;

  void Draw(iron::ui::DrawContext& ctx) override;

  // Each kind's marker shape: a round dot, a square, a triangle pointing up, a diamond.
  struct Shape {
    int sides;   // [3..8] of the marker's polygon
    float turn;  // [rad] of its first corner
    float size;  // [x] of the round dot's radius, so that shapes look as big as the dot
  };
  static Shape ShapeOf(MarkerKind k);

 private:
  struct Frame;  // centre, radius, heading axes of one draw
  Frame MakeFrame(float scale) const;
  void DrawRim(iron::OverlayDrawList& list, const Frame& f) const;
  void DrawMap(iron::OverlayDrawList& list, const Frame& f) const;
  void DrawMarkers(iron::OverlayDrawList& list, const Frame& f, float scale) const;
  glm::vec4 ColorOf(MarkerKind k) const;
  std::shared_ptr<iron::OverlayTexture> texture_;
  glm::vec2 extentMin_{0}, extentMax_{0};
  uint32_t paints_ = 0;
};

}  // namespace minimap

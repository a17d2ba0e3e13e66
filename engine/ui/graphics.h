// engine/ui/graphics.h — what the UI shows: images (plain colour or a sprite, rounded corners,
// horizontal / vertical / radial fill) and text labels (DejaVu Sans, any size).
#pragma once

#include <string>

#include "engine/core/reflect.h"
#include "engine/ui/element.h"
#include "engine/ui/font.h"
#include "engine/ui/shapes.h"

namespace iron::ui {

struct Sprite;

// Base of the things that are drawn with a colour.
class Graphic : public Element {
  IRON_COMPONENT(Graphic)

 public:
  Color color;                // [0..1] RGBA
  bool raycastTarget = true;  // a pointer over it hits it (and what lies beneath is not hit)

  bool IsRaycastTarget() const override { return raycastTarget; }
  void Draw(DrawContext& ctx) override = 0;
  // `color` times the subtree's tint.
  glm::vec4 DrawColor(const DrawContext& ctx) const;
};

// A rectangle of colour or a sprite. The fill cuts it: a health bar is a Horizontal fill, a
// cooldown a Radial360 one. Corner rounding applies to plain-colour images (a sprite brings its
// own outline).
class Image final : public Graphic {
  IRON_COMPONENT(Image)

 public:
  std::string
      sprite;  // "" plain colour; a name of Sprites (built in: circle, ring, star, triangle)
  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1;  // [0..1] how much shows; only with a fill method
  int fillOrigin = 0;    // see FillSpec: horizontal 0 left / 1 right; vertical 0 bottom / 1 top;
                         // radial 0 bottom, 1 right, 2 top, 3 left
  bool fillClockwise = true;  // radial only
  float cornerRadius = 0;     // [reference units]

  void SetFillAmount(float amount);  // clamped to [0..1]
  void SetSprite(std::string name);
  void Draw(DrawContext& ctx) override;

 private:
  const Sprite* ResolvedSprite();
  std::string resolvedName_;
  const Sprite* resolved_ = nullptr;
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight,
};

// A label. Game code writes `text` (or calls SetText); the layout is redone only when the text,
// the size or the rect changes. Each change of a label's text is written to the trace as a
// "label" event with the object's path.
class Text final : public Graphic {
  IRON_COMPONENT(Text)

 public:
  Text();

  std::string text;
  float fontSize = 24;  // [reference units] em size
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool wrap = true;  // break lines at spaces to fit the rect's width

  void SetText(std::string value);
  // [px] width of the text on one line at the current scale.
  float preferredWidth();
  // The glyph quads of the last layout, relative to the rect's top-left.
  const TextLayout& layout() const { return layout_; }
  // Lays the text out for the current rect now (Draw does it when needed).
  void UpdateLayout();

  void OnCreate() override;
  void Draw(DrawContext& ctx) override;

 private:
  void TraceIfChanged();
  int PixelSize() const;

  TextLayout layout_;
  std::string laidOutText_;
  glm::vec2 laidOutBox_{-1};
  int laidOutPixels_ = -1;
  TextAnchor laidOutAlignment_ = TextAnchor::MiddleCenter;
  bool laidOutWrap_ = true;
  uint32_t laidOutGeneration_ = 0;
  std::string tracedText_;
};

}  // namespace iron::ui

IRON_ENUM(iron::ui::FillMethod, {"None", 0}, {"Horizontal", 1}, {"Vertical", 2}, {"Radial360", 3});
IRON_ENUM(iron::ui::TextAnchor, {"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2},
          {"MiddleLeft", 3}, {"MiddleCenter", 4}, {"MiddleRight", 5}, {"LowerLeft", 6},
          {"LowerCenter", 7}, {"LowerRight", 8});

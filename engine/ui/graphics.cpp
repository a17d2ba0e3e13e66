/*
 * Draws coloured or textured rectangles and text labels, and registers their fields for
 * reflection. Both kinds multiply their colour by the context's tint and append to its draw list,
 * doing nothing when the result is fully transparent. Public fields may be written without a
 * setter, so the cached sprite, the glyph layout and the last traced text each keep the values
 * they were made from and are compared with the fields on use.
 */
#include "engine/ui/graphics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/trace.h"
#include "engine/ui/atlas.h"
#include "engine/ui/sprites.h"

namespace iron::ui {

// ---- Graphic ---------------------------------------------------------------------------------

glm::vec4 Graphic::DrawColor(const DrawContext& ctx) const {
  return glm::vec4(color.r, color.g, color.b, color.a) * ctx.tint;
}

IRON_REGISTER(Graphic) {
  t.Field<&Graphic::color>("color");
  t.Field<&Graphic::raycastTarget>("raycastTarget");
}

// ---- Image -----------------------------------------------------------------------------------

void Image::SetFillAmount(float amount) {
  fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

void Image::SetSprite(std::string name) {
  sprite = std::move(name);
}

const Sprite* Image::ResolvedSprite() {
  // Compares names instead of relying on SetSprite, since `sprite` can be written directly. A name
  // that finds nothing is cached as null too, so Sprites::Find runs once per change of name.
  if (sprite != resolvedName_) {
    resolvedName_ = sprite;
    resolved_ = sprite.empty() ? nullptr : Sprites::Find(sprite);
  }
  return resolved_;
}

void Image::Draw(DrawContext& ctx) {
  const Rect& r = rect();
  const glm::vec4 col = DrawColor(ctx);
  if (r.width <= 0 || r.height <= 0 || col.a <= 0) return;  // invisible, yet still a raycast target
  const FillSpec fill{fillMethod, std::clamp(fillAmount, 0.0f, 1.0f), fillOrigin, fillClockwise};
  if (const Sprite* s = ResolvedSprite())
    DrawQuad(ctx.list, s->texture, r, s->uv0, s->uv1, col, fill, r);
  else
    DrawRoundedRect(ctx.list, r, cornerRadius * ctx.scale, col, fill);
}

IRON_REGISTER(Image) {
  t.Base<Graphic>();
  t.Field<&Image::sprite>("sprite");
  t.Field<&Image::fillMethod>("fillMethod");
  t.Field<&Image::fillAmount>("fillAmount");
  t.Field<&Image::fillOrigin>("fillOrigin");
  t.Field<&Image::fillClockwise>("fillClockwise");
  t.Field<&Image::cornerRadius>("cornerRadius");
  t.Op<&Image::SetFillAmount>("SetFillAmount");
  t.Op<&Image::SetSprite>("SetSprite");
}

// ---- Text ------------------------------------------------------------------------------------

Text::Text() {
  raycastTarget = false;
}  // labels rarely mean to block what lies beneath

void Text::OnCreate() {
  // Takes the starting text as already traced, so only later changes give a "label" event.
  tracedText_ = text;
}

void Text::SetText(std::string value) {
  text = std::move(value);
  TraceIfChanged();
}

void Text::TraceIfChanged() {
  if (text == tracedText_) return;
  tracedText_ = text;
  if (Trace::enabled()) Trace::Emit("label", {{"path", gameObject().Path()}, {"text", text}});
}

int Text::PixelSize() const {
  return std::max(1, int(std::lround(fontSize * canvasScale())));
}

float Text::preferredWidth() {
  return Font::Default().MeasureWidth(text, PixelSize());
}

void Text::UpdateLayout() {
  const int px = PixelSize();
  const glm::vec2 box = rect().size();
  const uint32_t generation = UiAtlas::Get().generation();
  // Only the rect's size counts, not its position: the quads are relative to its top-left, so
  // moving a label needs no new layout.
  if (text == laidOutText_ && px == laidOutPixels_ && box == laidOutBox_ &&
      alignment == laidOutAlignment_ && wrap == laidOutWrap_ && generation == laidOutGeneration_)
    return;
  const int a = int(alignment);
  TextLayoutParams p;
  p.pixelSize = px;
  p.box = box;
  // TextAnchor runs row by row, three to a row: MiddleRight is 5, so 5 % 3 = 2 gives Right and 5 /
  // 3 = 1 gives Middle.
  p.hAlign = HAlign(a % 3);
  p.vAlign = VAlign(std::clamp(a / 3, 0, 2));
  p.wrap = wrap;
  Font::Default().Layout(text, p, layout_);
  laidOutText_ = text;
  laidOutPixels_ = px;
  laidOutBox_ = box;
  laidOutAlignment_ = alignment;
  laidOutWrap_ = wrap;
  // Read again after Layout, which may add glyphs to the atlas; a generation taken before it could
  // be out of date and cause another layout on the next call.
  laidOutGeneration_ = UiAtlas::Get().generation();
}

void Text::Draw(DrawContext& ctx) {
  // Catches text written straight to the field; several writes between two draws are traced as one
  // change, with the last text.
  TraceIfChanged();
  UpdateLayout();
  const glm::vec4 col = DrawColor(ctx);
  if (col.a <= 0 || layout_.quads.empty()) return;
  const auto& tex = UiAtlas::Get().texture();
  const glm::vec2 origin = glm::round(rect().min());  // whole pixels keep glyphs crisp
  for (const GlyphQuad& q : layout_.quads)
    ctx.list.AddQuad(origin + q.p0, origin + q.p1, col, tex, q.uv0, q.uv1);
}

IRON_REGISTER(Text) {
  t.Base<Graphic>();
  t.Field<&Text::text>("text");
  t.Field<&Text::fontSize>("fontSize");
  t.Field<&Text::alignment>("alignment");
  t.Field<&Text::wrap>("wrap");
  t.Op<&Text::SetText>("SetText");
}

}  // namespace iron::ui

// Image geometry (fills, rounded corners), text layout and the font atlas, the disabled look,
// and label tracing.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/core/trace.h"
#include "engine/ui/atlas.h"
#include "engine/ui/shapes.h"
#include "tests/ui/ui_fixture.h"

namespace iron::ui::testing {
namespace {

// Checks drawing by measuring the triangles and glyph quads it produces instead of comparing
// pictures. Measure reduces a draw list to a Coverage, whose area, bounds and centroid are
// compared with values worked out by hand. The font tests lay text out directly and look up its
// glyphs in the shared atlas. The GraphicsTest cases build a canvas tree and run a frame after
// each change, before they read the overlay or the trace. With no triangles, min stays above max
// and the centroid stays zero, so bounds mean something only when the area is positive.
struct Coverage {
  float area = 0;
  glm::vec2 min{1e9f}, max{-1e9f};
  glm::vec2 centroid{0};
};

// Area, bounds and centroid of every triangle of a draw list.
Coverage Measure(const OverlayDrawList& list) {
  // Sums half the absolute cross product of two edges per triangle, so winding does not matter,
  // but overlapping triangles count twice. The centroid is the mean of the triangle centres
  // weighted by their areas.
  Coverage c;
  glm::vec2 weighted(0);
  // Adding 2 to i, rather than subtracting it from the unsigned size, keeps an empty list from
  // wrapping round to a huge bound.
  for (size_t i = 0; i + 2 < list.indices.size(); i += 3) {
    const glm::vec2 a = list.vertices[list.indices[i]].position,
                    b = list.vertices[list.indices[i + 1]].position,
                    d = list.vertices[list.indices[i + 2]].position;
    const float area = std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) * 0.5f;
    c.area += area;
    weighted += area * (a + b + d) / 3.0f;
    for (glm::vec2 p : {a, b, d}) {
      c.min = glm::min(c.min, p);
      c.max = glm::max(c.max, p);
    }
  }
  // Dividing only for a positive area keeps NaN out of the centroid of an empty or fully
  // degenerate list.
  if (c.area > 0) c.centroid = weighted / c.area;
  return c;
}

TEST(FillGeometry, CutsASquareByTheFillAmount) {
  const Rect square{0, 0, 100, 100};
  // Y grows downwards, so a fill from the bottom has its centroid at y 85. The area alone cannot
  // tell which side was kept; the centroid can. The radial eighth is the triangle (50,50), (50,0),
  // (100,0): area 50 * 50 / 2 = 1250, centroid (200/3, 50/3). Three quarters clockwise from the
  // right leave out the top right quadrant, so x is (50 * 10000 - 75 * 2500) / 7500 = 125/3.
  struct Case {
    const char* name;
    FillSpec fill;
    float area;
    glm::vec2 centroid;  // where the kept part lies
  } cases[] = {
      {"full", {FillMethod::Horizontal, 1.0f, 0, true}, 10000, {50, 50}},
      {"empty", {FillMethod::Radial360, 0.0f, 0, true}, 0, {0, 0}},
      {"horizontal from the left", {FillMethod::Horizontal, 0.3f, 0, true}, 3000, {15, 50}},
      {"horizontal from the right", {FillMethod::Horizontal, 0.3f, 1, true}, 3000, {85, 50}},
      {"vertical from the bottom", {FillMethod::Vertical, 0.3f, 0, true}, 3000, {50, 85}},
      {"vertical from the top", {FillMethod::Vertical, 0.3f, 1, true}, 3000, {50, 15}},
      {"radial quarter from the top, clockwise",
       {FillMethod::Radial360, 0.25f, 2, true},
       2500,
       {75, 25}},
      {"radial quarter from the top, anticlockwise",
       {FillMethod::Radial360, 0.25f, 2, false},
       2500,
       {25, 25}},
      {"radial eighth from the top",
       {FillMethod::Radial360, 0.125f, 2, true},
       1250,
       {200.0f / 3, 50.0f / 3}},
      {"radial half from the bottom, clockwise",
       {FillMethod::Radial360, 0.5f, 0, true},
       5000,
       {25, 50}},
      {"radial three quarters from the right",
       {FillMethod::Radial360, 0.75f, 1, true},
       7500,
       {125.0f / 3, 175.0f / 3}},
  };
  for (const Case& c : cases) {
    OverlayDrawList list;
    DrawQuad(list, nullptr, square, {0, 0}, {1, 1}, glm::vec4(1), c.fill, square);
    const Coverage got = Measure(list);
    EXPECT_NEAR(got.area, c.area, 0.5f) << c.name;
    // The empty case has no centroid or bounds to compare.
    if (c.area > 0) {
      EXPECT_NEAR(got.centroid.x, c.centroid.x, 0.5f) << c.name;
      EXPECT_NEAR(got.centroid.y, c.centroid.y, 0.5f) << c.name;
      EXPECT_GE(got.min.x, -1e-3f) << c.name;  // never outside the image
      EXPECT_LE(got.max.x, 100 + 1e-3f) << c.name;
    }
  }
}

TEST(FillGeometry, TextureCoordinatesFollowTheCut) {
  OverlayDrawList list;
  const Rect r{10, 10, 200, 50};
  DrawQuad(list, nullptr, r, {0, 0}, {1, 1}, glm::vec4(1), {FillMethod::Horizontal, 0.5f, 0, true},
           r);
  // The cut edge at x = 110 must carry u = 0.5. Moving the vertices without their coordinates
  // would squeeze the whole texture into the kept half.
  for (const OverlayVertex& v : list.vertices)
    EXPECT_NEAR(v.uv.x, (v.position.x - 10) / 200, 1e-5f);
}

TEST(FillGeometry, ARoundedRectIsNineQuadsOfTheAtlasAndKeepsItsArea) {
  OverlayDrawList list;
  DrawRoundedRect(list, Rect{0, 0, 100, 60}, 20, glm::vec4(1), FillSpec{});
  // Nine quads of four vertices each; sharing one texture lets them go into a single batch.
  EXPECT_EQ(list.vertices.size(), 36u);
  EXPECT_EQ(list.batches.size(), 1u);
  EXPECT_EQ(list.batches[0].texture, UiAtlas::Get().texture());
  // The quads tile the full 100 x 60 rectangle. The rounding comes from the atlas coverage, so the
  // corners take nothing off the geometric area.
  EXPECT_NEAR(Measure(list).area, 6000, 0.5f);
  // The corner quad samples the disc's quadrant: its outer corner is transparent in the atlas.
  const OverlayTexture& tex = *UiAtlas::Get().texture();
  // Relies on the first vertex being the outer corner of a corner quad; its texture coordinate is
  // scaled to a texel and truncated.
  const glm::vec2 uv = list.vertices[0].uv;
  const int x = int(uv.x * tex.width), y = int(uv.y * tex.height);
  EXPECT_EQ(UiAtlas::Get().CoverageAt(x, y), 0);

  OverlayDrawList half;
  DrawRoundedRect(half, Rect{0, 0, 100, 60}, 20, glm::vec4(1),
                  {FillMethod::Horizontal, 0.5f, 0, true});
  EXPECT_NEAR(Measure(half).area, 3000, 0.5f);
  // The area alone would not prove the cut is made across the whole shape. Halving each of the
  // three columns (20, 60 and 20 wide) on its own also gives 3000, but would reach x = 90.
  EXPECT_LE(Measure(half).max.x, 50 + 1e-3f);
}

TEST(Font, TextGetsWiderWithEveryCharacterAndItsGlyphsLandInTheAtlas) {
  Font& font = Font::Default();
  ASSERT_TRUE(font.loaded()) << "DejaVu Sans not found";
  EXPECT_NE(font.path().find("DejaVuSans.ttf"), std::string::npos);
  const float w1 = font.MeasureWidth("1", 24), w2 = font.MeasureWidth("1 / 2", 24),
              w3 = font.MeasureWidth("10 / 20", 24);
  EXPECT_GT(w1, 0);
  EXPECT_LT(w1, w2);
  EXPECT_LT(w2, w3);
  EXPECT_NEAR(font.MeasureWidth("10 / 20", 48), 2 * w3, 2.0f);  // twice the size, twice the width

  TextLayout layout;
  TextLayoutParams p;
  p.pixelSize = 32;
  font.Layout("Gold 400", p, layout);
  ASSERT_EQ(layout.quads.size(), 7u);  // the space has no bitmap
  const OverlayTexture& tex = *UiAtlas::Get().texture();
  // Scans the texels under each glyph's quad and wants at least one above half coverage, which
  // fails if a quad points at an empty part of the atlas.
  for (const GlyphQuad& q : layout.quads) {
    int covered = 0;
    for (int y = int(q.uv0.y * tex.height); y < int(q.uv1.y * tex.height); ++y)
      for (int x = int(q.uv0.x * tex.width); x < int(q.uv1.x * tex.width); ++x)
        covered += UiAtlas::Get().CoverageAt(x, y) > 128;
    EXPECT_GT(covered, 0);
  }
}

TEST(Font, LongTextWrapsAtSpacesToFitItsBox) {
  TextLayout layout;
  TextLayoutParams p;
  p.pixelSize = 20;
  p.box = {120, 200};
  p.wrap = true;
  Font::Default().Layout("every enemy of the level destroyed", p, layout);
  // The box is 120 wide, so the sentence needs at least three lines at this size.
  EXPECT_GT(layout.lines, 2);
  EXPECT_LE(layout.size.x, 120);
  p.wrap = false;
  // The same layout object is used again, so Layout must replace the earlier result. The box is
  // still 120 wide, but without wrap it no longer breaks the line.
  Font::Default().Layout("every enemy of the level destroyed", p, layout);
  EXPECT_EQ(layout.lines, 1);
}

using GraphicsTest = UiTest;

TEST_F(GraphicsTest, ALabelIsCentredInItsRectAndDrawnFromTheAtlas) {
  GameObject* canvas = MakeCanvas();
  GameObject* o = MakeRect("Kills", canvas, {0, 0}, {640, 100}, {400, 80});
  auto* label = o->AddComponent<Text>();
  label->text = "3 / 12";
  label->fontSize = 30;
  Frames();
  const TextLayout& layout = label->layout();
  ASSERT_FALSE(layout.quads.empty());
  float lo = 1e9f, hi = -1e9f;
  // Finds the left and right ends of the drawn glyphs, which are positioned relative to the
  // label's rect.
  for (const GlyphQuad& q : layout.quads) {
    lo = std::min(lo, q.p0.x);
    hi = std::max(hi, q.p1.x);
  }
  // The rect is 400 wide and centred on 640, so its left edge is at 640 - 200 = 440. Adding that
  // to the middle of the glyphs gives their centre on screen.
  EXPECT_NEAR(440 + (lo + hi) / 2, 640, 3.0f);
  const OverlayDrawList& list = CurrentOverlay();
  ASSERT_EQ(list.batches.size(), 1u);
  EXPECT_EQ(list.batches[0].texture, UiAtlas::Get().texture());
  // Four vertices for each glyph and no others: the label draws no background of its own.
  EXPECT_EQ(list.vertices.size(), 4 * layout.quads.size());
}

TEST_F(GraphicsTest, ANonInteractableButtonLooksDimmedWithItsLabel) {
  GameObject* canvas = MakeCanvas();
  Button* b = MakeButton("Jump", canvas, {200, 200});
  GameObject* labelObj = MakeRect("Label", &b->gameObject(), {0.5f, 0.5f}, {0, 0}, {100, 60});
  // The label sits on a child object, so the tint has to reach past the button's own image.
  labelObj->AddComponent<Text>()->text = "9";
  Frames();
  for (const OverlayVertex& v : CurrentOverlay().vertices) EXPECT_EQ(v.color, glm::vec4(1));
  b->interactable = false;
  Frames();
  // Both graphics were white before, so multiplying by the tint must leave exactly the tint.
  const glm::vec4 dim(b->disabledTint.r, b->disabledTint.g, b->disabledTint.b, b->disabledTint.a);
  // Without this check an empty overlay would pass the loop below.
  ASSERT_FALSE(CurrentOverlay().vertices.empty());
  for (const OverlayVertex& v : CurrentOverlay().vertices) EXPECT_EQ(v.color, dim);
}

TEST_F(GraphicsTest, AFillImageDrawsOnlyItsFilledPart) {
  GameObject* canvas = MakeCanvas();
  auto* bar = MakeRect("HealthBar", canvas, {0, 0}, {300, 50}, {400, 20})->AddComponent<Image>();
  bar->fillMethod = FillMethod::Horizontal;
  bar->SetFillAmount(0.25f);
  Frames();
  // A quarter of the 400 x 20 bar is 2000. The canvas scale is 1 on the fixture's screen, so units
  // equal pixels.
  EXPECT_NEAR(Measure(CurrentOverlay()).area, 0.25f * 400 * 20, 0.5f);
  bar->SetFillAmount(2.0f);  // clamped
  // Read back with no frame in between: the setter itself limits the stored value.
  EXPECT_EQ(bar->fillAmount, 1.0f);
}

TEST_F(GraphicsTest, EveryChangeOfALabelIsTraced) {
  const std::string path = ::testing::TempDir() + "ui_label_trace.jsonl";
  // Opened before the label exists, so its first text also falls within the trace.
  ASSERT_TRUE(Trace::Open(path));
  GameObject* canvas = MakeCanvas();
  auto* label = MakeRect("Coins", canvas, {0, 0}, {100, 100}, {100, 40})->AddComponent<Text>();
  label->text = "0";
  Frames();
  // No setter sees this write, so the change has to be noticed during the next frame. Without a
  // frame before the following write, "400" would be replaced unseen.
  label->text = "400";  // written directly, as game code does
  Frames();
  label->SetText("800");
  Frames();
  // Closed before the file is read back, so that nothing written is still held in a buffer.
  Trace::Close();
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string s = all.str();
  EXPECT_NE(s.find("\"label\""), std::string::npos) << s;
  EXPECT_NE(s.find("Canvas/Coins"), std::string::npos) << s;
  EXPECT_NE(s.find("\"400\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"800\""), std::string::npos) << s;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace iron::ui::testing

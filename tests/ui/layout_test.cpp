// Layout of anchored rects on screens of different sizes, and which object a pointer hits.
#include "tests/ui/ui_fixture.h"

#include <functional>

#include "engine/render/overlay.h"

namespace iron::ui::testing {
namespace {

IRON_REGISTER(Recorder) {
  t.Op<&Recorder::Ping>("Ping");
  t.Op<&Recorder::Level>("Level");
  t.Op<&Recorder::Volume>("Volume");
  t.Op<&Recorder::Say>("Say");
  t.Op<&Recorder::OnFirePressed>("OnFirePressed");
  t.Op<&Recorder::OnFireRelse>("OnFireRelse");
  t.Op<&Recorder::OnDrag>("OnDrag");
  t.Op<&Recorder::OnEndDrag>("OnEndDrag");
}

void ExpectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3f);
  EXPECT_NEAR(r.y, y, 1e-3f);
  EXPECT_NEAR(r.width, w, 1e-3f);
  EXPECT_NEAR(r.height, h, 1e-3f);
}

using LayoutTest = UiTest;

TEST_F(LayoutTest, AnchoredRectsFollowTheScreenAtTwoSizes) {
  GameObject* canvas = MakeCanvas();
  // Bottom-right corner button, 20 units in from both edges.
  GameObject* pause = MakeRect("Pause", canvas, {1, 1}, {-20, -20}, {200, 100}, {1, 1});
  // A panel stretched over the canvas with margins 10 left, 20 top, 30 right, 40 bottom.
  GameObject* panel = world.CreateObject("Panel", &canvas->transform());
  panel->AddComponent<RectTransform>()->SetStretched(10, 20, 30, 40);
  // A bar across the top of the panel: anchors spanning x, fixed height, pivot at its top.
  GameObject* bar = world.CreateObject("Bar", &panel->transform());
  auto* barRt = bar->AddComponent<RectTransform>();
  barRt->anchorMin = {0, 0};
  barRt->anchorMax = {1, 0};
  barRt->pivot = {0.5f, 0};
  barRt->sizeDelta = {-20, 50};
  barRt->anchoredPosition = {0, 5};

  ExpectRect(RectOf(pause), 1060, 600, 200, 100);
  ExpectRect(RectOf(panel), 10, 20, 1240, 660);
  ExpectRect(RectOf(bar), 20, 25, 1220, 50);

  Input::SetScreenSize({1920, 1080});  // same aspect: scale 1.5 whatever the match
  ExpectRect(RectOf(pause), 1920 - 30 - 300, 1080 - 30 - 150, 300, 150);
  ExpectRect(RectOf(panel), 15, 30, 1920 - 15 - 45, 1080 - 30 - 60);
  ExpectRect(RectOf(bar), 30, 37.5f, 1920 - 60 - 30, 75);
}

TEST_F(LayoutTest, CanvasScaleMatchesWidthHeightOrBetween) {
  auto* canvas = MakeCanvas()->GetComponent<Canvas>();
  const glm::vec2 wide(2400, 1080);  // 1.875 of the width, 1.5 of the height
  struct Case {
    float match;
    float scale;
  } cases[] = {{0.0f, 1.875f}, {1.0f, 1.5f}, {0.5f, std::sqrt(1.875f * 1.5f)}};
  for (const Case& c : cases) {
    canvas->matchWidthOrHeight = c.match;
    EXPECT_NEAR(canvas->ScaleFor(wide), c.scale, 1e-4f) << "match " << c.match;
  }
  canvas->scaleWithScreenSize = false;
  EXPECT_EQ(canvas->ScaleFor(wide), 1.0f);
}

TEST_F(LayoutTest, ShorterSideScaleFitsTheReferenceOnEveryShape) {
  auto* canvas = MakeCanvas()->GetComponent<Canvas>();
  canvas->scaleMode = ScaleMode::ShorterSide;
  struct Case {
    glm::vec2 screen;
    float scale;
  } cases[] = {{{1280, 720}, 1}, {{2400, 1080}, 1.5f}, {{2732, 2048}, 2732.0f / 1280},
               {{800, 600}, 0.625f}, {{1080, 2400}, 1080.0f / 1280}};
  for (const Case& c : cases) {
    EXPECT_NEAR(canvas->ScaleFor(c.screen), c.scale, 1e-4f) << c.screen.x << "x" << c.screen.y;
    const glm::vec2 reference = c.screen / canvas->ScaleFor(c.screen);
    EXPECT_GE(reference.x, 1280 - 1e-2f);
    EXPECT_GE(reference.y, 720 - 1e-2f);
  }
}

TEST_F(LayoutTest, ASafeAreaRectKeepsClearOfTheInsetsItsBackdropDoesNot) {
  GameObject* canvas = MakeCanvas();
  GameObject* backdrop = world.CreateObject("Backdrop", &canvas->transform());
  backdrop->AddComponent<RectTransform>()->SetStretched();
  GameObject* corner = MakeRect("Corner", backdrop, {0, 1}, {20, -20}, {100, 50}, {0, 1});
  corner->GetComponent<RectTransform>()->safeArea = true;
  GameObject* plain = MakeRect("Plain", backdrop, {0, 1}, {20, -20}, {100, 50}, {0, 1});
  ui.Layout();
  ExpectRect(RectOf(corner), 20, 650, 100, 50);

  SetSafeAreaInsets({90, 10, 30, 40});
  Frames(1);
  ExpectRect(RectOf(backdrop), 0, 0, 1280, 720);
  ExpectRect(RectOf(corner), 110, 720 - 40 - 20 - 50, 100, 50);
  ExpectRect(RectOf(plain), 20, 650, 100, 50);
  EXPECT_EQ(SafeRect({1280, 720}), (Rect{90, 10, 1160, 670}));
  SetSafeAreaInsets({});
}

TEST_F(LayoutTest, HitTestPicksTheTopMostRaycastTarget) {
  GameObject* canvas = MakeCanvas();
  GameObject* back = MakeRect("Back", canvas, {0, 0}, {300, 300}, {400, 400});
  back->AddComponent<Image>();
  GameObject* front =
      MakeRect("Front", canvas, {0, 0}, {300, 300}, {100, 100});  // later sibling: on top
  front->AddComponent<Image>();
  GameObject* glass =
      MakeRect("Glass", canvas, {0, 0}, {300, 300}, {50, 50});  // drawn, not a target
  glass->AddComponent<Image>()->raycastTarget = false;
  GameObject* label =
      MakeRect("Label", back, {0, 0}, {50, 50}, {40, 40});  // Text: no target by default
  label->AddComponent<Text>()->text = "hi";
  GameObject* hidden = MakeRect("Hidden", canvas, {0, 0}, {300, 300}, {20, 20});
  hidden->AddComponent<Image>();
  hidden->SetActive(false);
  GameObject* overlay = MakeCanvas("Overlay", 5);  // higher sort order: on top of everything
  GameObject* badge = MakeRect("Badge", overlay, {0, 0}, {600, 300}, {40, 40});
  badge->AddComponent<Image>();

  ui.Layout();
  struct Case {
    glm::vec2 at;
    GameObject* hit;
  } cases[] = {
      {{300, 300}, front}, {{340, 300}, front}, {{370, 300}, back}, {{110, 110}, back},
      {{150, 150}, back},  {{600, 300}, badge}, {{480, 300}, back}, {{520, 300}, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui.Raycast(c.at).object, c.hit) << "at " << c.at.x << "," << c.at.y;
}

TEST_F(LayoutTest, AHitOnAChildGoesToTheControlOfItsNearestParent) {
  GameObject* canvas = MakeCanvas();
  Button* button = MakeButton("Fire", canvas, {200, 200}, {120, 120});
  GameObject* icon = MakeRect("Icon", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, {40, 40});
  icon->AddComponent<Image>();
  ui.Layout();
  const UiSystem::Hit hit = ui.Raycast({200, 200});
  EXPECT_EQ(hit.object, icon);
  EXPECT_EQ(hit.control, button);
}

TEST_F(LayoutTest, ObjectsOutsideACanvasAndInactiveOnesAreNotLaidOut) {
  GameObject* loose = world.CreateObject("Loose");
  loose->AddComponent<RectTransform>();
  GameObject* canvas = MakeCanvas();
  GameObject* panel = MakeRect("Panel", canvas, {0.5f, 0.5f}, {0, 0}, {100, 100});
  ui.Layout();
  Rect r;
  EXPECT_FALSE(ui.RectOf(*loose, &r));
  EXPECT_TRUE(ui.RectOf(*panel, &r));
  canvas->SetActive(false);
  ui.Layout();
  EXPECT_FALSE(ui.RectOf(*panel, &r));
}

// How often a frame lays the tree out and whether it builds the overlay: the program's UI builds
// it only while a renderer draws it, and a frame without touches lays out once.
TEST_F(LayoutTest, AFrameLaysOutOnceAndBuildsTheOverlayOnlyWhenItIsDrawn) {
  GameObject* canvas = MakeCanvas();
  Button* button = MakeButton("Fire", canvas, {200, 200});
  struct Case {
    const char* what;
    UiSystem::DrawList mode;
    bool drawn;  // a renderer runs
    bool touch;  // a pointer event this frame
    uint64_t layouts;  // over the frame, or the two frames of a tap (a press re-lays out once)
    bool overlayBuilt;
  };
  const Case cases[] = {
      {"headless program", UiSystem::DrawList::WhenDrawn, false, false, 1, false},
      {"headless program, tapped", UiSystem::DrawList::WhenDrawn, false, true, 4, false},
      {"windowed program", UiSystem::DrawList::WhenDrawn, true, false, 1, true},
      {"windowed program, tapped", UiSystem::DrawList::WhenDrawn, true, true, 6, true},
      {"tools", UiSystem::DrawList::Always, false, false, 1, true},
      {"never", UiSystem::DrawList::Never, true, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.drawList = c.mode;
    SetOverlayDrawn(c.drawn);
    Frames(2);  // settle into the mode
    CurrentOverlay().Clear();
    if (c.touch) Input::InjectPointerDown(1, {200, 200});
    const uint64_t before = ui.layoutCount();
    Frames();
    if (c.touch) {
      Input::InjectPointerUp(1, {200, 200});
      Frames();
    }
    EXPECT_EQ(ui.layoutCount() - before, c.layouts);
    EXPECT_EQ(!CurrentOverlay().vertices.empty(), c.overlayBuilt);
  }
  SetOverlayDrawn(false);
  (void)button;
}

// A layout walks the tree again only when its shape changed; otherwise it recomputes the rects,
// scales, tints and hit flags of the objects found by the last walk. After each change the
// result must be what a fresh walk finds.
TEST_F(LayoutTest, ALayoutWalksTheTreeOnlyWhenItsShapeChangedAndMatchesAFreshWalk) {
  GameObject* canvas = MakeCanvas();
  GameObject* panel = world.CreateObject("Panel", &canvas->transform());
  auto* panelRt = panel->AddComponent<RectTransform>();
  panelRt->SetStretched(10, 20, 30, 40);
  Button* fire = MakeButton("Fire", panel, {200, 200});
  Button* jump = MakeButton("Jump", panel, {260, 220});
  GameObject* label = MakeRect("Label", &fire->gameObject(), {0, 0}, {10, 10}, {40, 20});
  GameObject* other = MakeCanvas("Other", 1);
  GameObject* spare = world.CreateObject("Spare", &other->transform());
  spare->AddComponent<RectTransform>()->SetAnchored({1, 1}, {-50, -50}, {80, 80});
  Image* spareImage = spare->AddComponent<Image>();
  GameObject* extra = nullptr;
  std::vector<GameObject*> objects = {canvas,
                                      panel,
                                      &fire->gameObject(),
                                      &jump->gameObject(),
                                      label,
                                      other,
                                      spare};
  struct Case {
    const char* what;
    std::function<void()> change;
    bool walks;
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"a rect moved", [&] { fire->gameObject().GetComponent<RectTransform>()->anchoredPosition += glm::vec2(7, 3); }, false},
      {"a parent resized", [&] { panelRt->sizeDelta += glm::vec2(-50, -10); }, false},
      {"the screen resized", [] { Input::SetScreenSize({1920, 1000}); }, false},
      {"a canvas rescaled", [&] { canvas->GetComponent<Canvas>()->matchWidthOrHeight = 1; }, false},
      {"a hit flag changed", [&] { spareImage->raycastTarget = false; }, false},
      {"a button disabled (its tint)", [&] { fire->interactable = false; }, false},
      {"an object switched off", [&] { jump->gameObject().SetActive(false); }, true},
      {"switched on again", [&] { jump->gameObject().SetActive(true); }, true},
      {"a component disabled", [&] { fire->SetEnabled(false); }, true},
      {"a child added", [&] { extra = MakeRect("Extra", panel, {0, 0}, {500, 300}, {60, 60}); objects.push_back(extra); }, true},
      {"siblings reordered", [&] { extra->transform().SetSiblingIndex(0); }, true},
      {"reparented", [&] { label->transform().SetParent(&jump->transform(), false); }, true},
      {"a canvas's order changed", [&] { other->GetComponent<Canvas>()->sortOrder = -1; }, true},
      {"an object destroyed", [&] { world.Destroy(extra); objects.pop_back(); Frames(); }, true},
  };
  ui.Layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t walks = ui.walkCount();
    c.change();
    ui.Layout();
    EXPECT_EQ(ui.walkCount() - walks, c.walks ? 1u : 0u);
    UiSystem fresh;  // never laid out: its first layout walks
    fresh.Layout();
    ASSERT_EQ(ui.nodeCount(), fresh.nodeCount());
    for (GameObject* o : objects) {
      Rect mine{}, theirs{};
      ASSERT_EQ(ui.RectOf(*o, &mine), fresh.RectOf(*o, &theirs)) << o->name();
      ExpectRect(mine, theirs.x, theirs.y, theirs.width, theirs.height);
    }
    for (float x = 0; x < 1920; x += 37)
      for (float y = 0; y < 1080; y += 29) {
        const UiSystem::Hit a = ui.Raycast({x, y}), b = fresh.Raycast({x, y});
        ASSERT_EQ(a.object, b.object) << x << "," << y;
        ASSERT_EQ(a.control, b.control) << x << "," << y;
      }
    // The same drawing, tints included.
    ui.drawList = fresh.drawList = UiSystem::DrawList::Always;
    ui.Render();
    const std::vector<OverlayVertex> mine = CurrentOverlay().vertices;
    fresh.Render();
    const std::vector<OverlayVertex>& theirs = CurrentOverlay().vertices;
    ASSERT_EQ(mine.size(), theirs.size());
    EXPECT_FALSE(mine.empty());
    for (size_t i = 0; i < mine.size(); ++i) {
      ASSERT_EQ(mine[i].position, theirs[i].position) << i;
      ASSERT_EQ(mine[i].color, theirs[i].color) << i;
    }
  }
}

// The end-of-events step reaches controls laid out at the last layout, and not ones destroyed
// since (the frame's layout may be the one of the frame before).
TEST_F(LayoutTest, ADestroyedControlGetsNoStepFromAnOlderLayout) {
  ui.drawList = UiSystem::DrawList::WhenDrawn;
  SetOverlayDrawn(true);
  GameObject* canvas = MakeCanvas();
  GameObject* area = MakeRect("Area", canvas, {0, 0}, {300, 300}, {200, 200});
  area->AddComponent<Image>();
  area->AddComponent<DragArea>();
  Frames(2);
  world.Destroy(area);
  Frames(3);  // no touches: FrameStart works from Render's layout of the frame before
  SetOverlayDrawn(false);
  SUCCEED();
}

}  // namespace
}  // namespace iron::ui::testing

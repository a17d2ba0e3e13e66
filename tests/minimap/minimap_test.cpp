// The minimap on a real UI: the plan painted once, the window that turns with the heading,
// markers on the map and at its rim, and what a frame costs in overlay batches.
#include "kits/minimap/minimap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/overlay.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"

namespace minimap::testing {
namespace {

using Area = MapLayout::Area;

class MinimapTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;
  static constexpr glm::vec2 kCentre{200, 200};  // [px] of the 300 x 300 map at (50, 50)

  MinimapTest() {
    iron::Input::Reset();
    iron::Input::SetScreenSize({1280, 720});
    world.AddSystem(&input, iron::InputSystem::kOrder);
    world.AddSystem(&ui, iron::ui::UiSystem::kOrder);
    iron::GameObject* canvas = world.CreateObject("Canvas");
    canvas->AddComponent<iron::ui::Canvas>();
    iron::GameObject* o = world.CreateObject("Minimap", &canvas->transform());
    auto* rt = o->AddComponent<iron::ui::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {50, 50};
    rt->sizeDelta = {300, 300};
    map = o->AddComponent<Minimap>();
    map->range = 100;
    map->rimWidth = 0;
    map->pixelsPerMetre = 1;
    player = world.CreateObject("Player");
    map->player = &player->transform();
    // A 200 x 200 m plan: road everywhere, a block with a building in the north-east quarter,
    // a park in the south-west one.
    MapLayout plan;
    plan.extentMin = {-100, -100};
    plan.extentMax = {100, 100};
    plan.rects = {{{10, 10}, {90, 90}, Area::Block},
                  {{40, 40}, {60, 60}, Area::Building},
                  {{-90, -90}, {-10, -10}, Area::Park}};
    map->SetLayout(plan);
    world.Frame(kFrame);
  }
  ~MinimapTest() override {
    world.Frame(kFrame);
    world.RemoveSystem(&ui);
    world.RemoveSystem(&input);
  }

  void Face(float yaw) { player->transform().SetEulerAngles({0, yaw, 0}); }
  iron::GameObject* Marker(MarkerKind kind, const glm::vec3& at) {
    iron::GameObject* o = world.CreateObject("Marker");
    o->transform().SetPosition(at);
    o->AddComponent<MinimapMarker>()->kind = kind;
    return o;
  }
  iron::OverlayDrawList DrawOnce() {
    iron::OverlayDrawList list;
    iron::ui::DrawContext ctx{list, map->canvasScale()};
    map->Draw(ctx);
    return list;
  }
  // The centre vertex of every plain-coloured fan of `color` in the list.
  // The centres of the markers of colour `c`, each a fan of `sides` corners round its centre.
  static std::vector<glm::vec2> DotsOf(const iron::OverlayDrawList& l, const iron::Color& c, int sides) {
    std::vector<glm::vec2> out;
    const glm::vec4 want(c.r, c.g, c.b, c.a);
    const size_t n = static_cast<size_t>(sides);
    for (size_t i = 0; i + n < l.vertices.size(); ++i) {
      bool fan = true;
      for (size_t k = 0; k <= n && fan; ++k)
        fan = l.vertices[i + k].color == want && glm::distance(l.vertices[i].position, l.vertices[i + k].position) < 10;
      if (!fan) continue;
      out.push_back(l.vertices[i].position);
      i += n;
    }
    return out;
  }
  std::vector<glm::vec2> DotsOf(const iron::OverlayDrawList& l, minimap::MarkerKind kind) const {
    const iron::Color* c[] = {&map->soldier, &map->vehicle, &map->drone, &map->flyingRobot};
    return DotsOf(l, *c[static_cast<int>(kind)], minimap::Minimap::ShapeOf(kind).sides);
  }
  glm::vec4 PixelAt(float x, float z) const {
    const auto& t = *map->texture();
    // 1 px per metre, 4 px of border: column x + 104, row 104 - z.
    const int col = static_cast<int>(x + 104), row = static_cast<int>(104 - z);
    const uint8_t* p = &t.pixels[(static_cast<size_t>(row) * t.width + col) * 4];
    return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
  }

  iron::World world;
  iron::InputSystem input;
  iron::ui::UiSystem ui;
  Minimap* map = nullptr;
  iron::GameObject* player = nullptr;
};

TEST_F(MinimapTest, ThePlanIsPaintedOnceAndNotAgainPerFrame) {
  ASSERT_TRUE(map->hasLayout());
  auto near = [](glm::vec4 a, const iron::Color& c) { return glm::distance(a, glm::vec4(c.r, c.g, c.b, 1)) < 0.01f; };
  EXPECT_TRUE(near(PixelAt(0, 0), map->road));
  EXPECT_TRUE(near(PixelAt(20, 20), map->block));
  EXPECT_TRUE(near(PixelAt(50, 50), map->building));
  EXPECT_TRUE(near(PixelAt(-50, -50), map->park));
  EXPECT_TRUE(near(PixelAt(-103.5f, 0), map->outside));  // the border that lies beyond the plan
  const uint32_t version = map->texture()->version;
  for (int i = 0; i < 30; ++i) {
    Face(i * 12.0f);
    DrawOnce();
  }
  EXPECT_EQ(map->texture()->version, version);
  EXPECT_EQ(map->paints(), 1u);
}

TEST_F(MinimapTest, AFrameCostsAtMostThreeBatchesWithManyMarkers) {
  for (int i = 0; i < 40; ++i)
    Marker(static_cast<MarkerKind>(i % kMarkerKinds), {std::cos(i * 0.7f) * 30.0f * i / 10, 0, std::sin(i * 0.7f) * 30.0f * i / 10});
  const iron::OverlayDrawList list = DrawOnce();
  EXPECT_LE(list.batches.size(), 3u);
  EXPECT_EQ(DotsOf(list, minimap::MarkerKind::Soldier).size() + DotsOf(list, minimap::MarkerKind::Vehicle).size() +
                DotsOf(list, minimap::MarkerKind::Drone).size() + DotsOf(list, minimap::MarkerKind::FlyingRobot).size(),
            40u);
}

struct Turn {
  const char* what;
  float yaw;            // [deg] of the player
  bool turnWithHeading;
  glm::vec3 point;      // [m] world, the player at the origin
  glm::vec2 screen;     // [px] expected, from the map's centre
};

class MinimapTurns : public MinimapTest, public ::testing::WithParamInterface<Turn> {};

TEST_P(MinimapTurns, PointsFallWhereTheHeadingPutsThem) {
  const Turn t = GetParam();
  map->turnWithHeading = t.turnWithHeading;
  Face(t.yaw);
  bool on = false;
  const glm::vec2 p = map->ScreenPoint(t.point, &on) - kCentre;
  EXPECT_NEAR(p.x, t.screen.x, 0.01f) << t.what;
  EXPECT_NEAR(p.y, t.screen.y, 0.01f) << t.what;
  EXPECT_TRUE(on) << t.what;
}

// 150 px of radius for 100 m: 1.5 px per metre; +y is down on screen.
INSTANTIATE_TEST_SUITE_P(
    Headings, MinimapTurns,
    ::testing::Values(Turn{"ahead, facing north", 0, true, {0, 0, 50}, {0, -75}},
                      Turn{"ahead, facing east", 90, true, {50, 0, 0}, {0, -75}},
                      Turn{"to the right, facing east", 90, true, {0, 0, -50}, {75, 0}},
                      Turn{"behind, facing west", -90, true, {50, 0, 0}, {0, 75}},
                      Turn{"east, north up", 90, false, {50, 0, 0}, {75, 0}},
                      Turn{"north, north up", 90, false, {0, 0, 50}, {0, -75}}));

TEST_F(MinimapTest, MarkersOffTheMapWaitAtItsRimInTheirDirection) {
  Face(0);
  Marker(MarkerKind::Vehicle, {0, 0, 40});     // on the map, 60 px up
  Marker(MarkerKind::Drone, {400, 30, 0});     // far east: at the rim, to the right
  iron::GameObject* hidden = Marker(MarkerKind::Soldier, {0, 0, -20});
  hidden->SetActive(false);                    // gone (destroyed, pooled): not shown
  iron::GameObject* quiet = Marker(MarkerKind::FlyingRobot, {-500, 0, 0});
  quiet->GetComponent<MinimapMarker>()->showAtEdge = false;
  const iron::OverlayDrawList list = DrawOnce();
  const auto vehicles = DotsOf(list, minimap::MarkerKind::Vehicle);
  ASSERT_EQ(vehicles.size(), 1u);
  EXPECT_LT(glm::distance(vehicles[0], kCentre + glm::vec2(0, -60)), 0.01f);
  const auto drones = DotsOf(list, minimap::MarkerKind::Drone);
  ASSERT_EQ(drones.size(), 1u);
  EXPECT_NEAR(drones[0].y, kCentre.y, 0.01f);
  EXPECT_NEAR(drones[0].x - kCentre.x, 150 - map->markerSize * 0.5f, 0.01f);
  EXPECT_TRUE(DotsOf(list, minimap::MarkerKind::Soldier).empty());
  EXPECT_TRUE(DotsOf(list, minimap::MarkerKind::FlyingRobot).empty());
}

TEST_F(MinimapTest, ABadPlanLeavesTheMapBlankAndDrawingSafe) {
  MapLayout empty;
  empty.extentMin = {10, 10};
  empty.extentMax = {10, -5};
  map->SetLayout(empty);
  EXPECT_FALSE(map->hasLayout());
  map->player = nullptr;
  const iron::OverlayDrawList list = DrawOnce();  // rim and arrow only
  EXPECT_LE(list.batches.size(), 3u);
  for (const iron::OverlayBatch& b : list.batches) EXPECT_EQ(b.texture, nullptr);
}

}  // namespace
}  // namespace minimap::testing

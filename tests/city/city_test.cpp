// The city plan and the level layouts placed on it.
#include <gtest/gtest.h>

#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/window.h"
#include "game/city/city.h"

namespace Robot {
namespace {

// Works on the plan alone, with no world: the default parameters go in and plain lists of
// buildings and blocks come out, so a failure here lies in the planning and not in the objects
// built from it.
TEST(CityLayoutTest, BuildingsStandOnBlocksAndNeverOnRoads) {
  const CityLayout c = MakeCityLayout(CityParams{});
  EXPECT_GE(c.buildings.size(), 300u);
  EXPECT_LE(c.buildings.size(), 600u);
  // The starting values lie beyond what a building should give, so the first building sets both.
  float lowest = 1e9f, highest = 0;
  for (const Building& b : c.buildings) {
    // The factors of one half turn centre and full size into the four ground corners: a building
    // 20 wide centred at x = 100 is tested at 90 and 110.
    for (float dx : {-0.5f, 0.5f})
      for (float dz : {-0.5f, 0.5f})
        ASSERT_FALSE(c.OnRoad(b.center.x + dx * b.size.x, b.center.z + dz * b.size.z));
    lowest = std::min(lowest, b.size.y);
    highest = std::max(highest, b.size.y);
  }
  EXPECT_GE(lowest, CityParams{}.minHeight);
  EXPECT_GT(highest - lowest, 20.0f) << "heights vary";
  int squares = 0;
  for (const Block& b : c.blocks) squares += b.square;
  EXPECT_EQ(squares, CityParams{}.squares);
  // The span is written out (412) instead of being worked out from CityParams, so changing the
  // default size of the city means changing this line too.
  EXPECT_NEAR(c.extentMax.x - c.extentMin.x, 8 * 50 + 12, 1e-3) << "about 400 m across";
}

TEST(CityLayoutTest, TheSameSeedGivesTheSameCity) {
  CityParams a, b;
  b.seed = a.seed + 1;
  const CityLayout x = MakeCityLayout(a), y = MakeCityLayout(a), z = MakeCityLayout(b);
  // The counts must match before the loop, which uses x's index to read y.
  ASSERT_EQ(x.buildings.size(), y.buildings.size());
  for (size_t i = 0; i < x.buildings.size(); ++i) ASSERT_EQ(x.buildings[i].size, y.buildings[i].size);
  // A different count is already a difference, and then the loop is skipped; it runs only when
  // both lists are equally long, so z is never read past its end.
  bool differs = x.buildings.size() != z.buildings.size();
  for (size_t i = 0; !differs && i < x.buildings.size(); ++i) differs = x.buildings[i].size != z.buildings[i].size;
  EXPECT_TRUE(differs);
}

TEST(LevelLayoutTest, EveryLevelGetsAStartOnARoadAndMoreSpawnPointsAsItGoesOn) {
  iron::World world;
  iron::GameObject* cityObject = world.CreateObject("City");
  // The components are added and wired between BeginLoading and ActivateLoaded, so layout->city is
  // set before activation; what they generate is read only afterwards.
  world.BeginLoading();
  auto* city = cityObject->AddComponent<CityGenerator>();
  iron::GameObject* levels = world.CreateObject("Levels");
  // The names matter: the checks below find each level, its PlayerPos and its Spawns by these
  // strings.
  for (int l = 1; l <= 20; ++l) {
    iron::GameObject* level = world.CreateObject("Level " + std::to_string(l), &levels->transform());
    world.CreateObject("PlayerPos", &level->transform());
    // Spawns is inactive, and the lookups below must still find it and count its children.
    world.CreateObject("Spawns", &level->transform())->SetActive(false);
  }
  auto* layout = levels->AddComponent<LevelLayout>();
  layout->city = city;
  world.ActivateLoaded();

  const CityLayout& c = city->layout();
  EXPECT_EQ(static_cast<int>(cityObject->transform().Find("Buildings")->childCount()),
            static_cast<int>(c.buildings.size()));
  int previous = 0, routes = 0;
  for (int l = 1; l <= 20; ++l) {
    iron::Transform* level = levels->transform().Find("Level " + std::to_string(l));
    const glm::vec3 start = level->Find("PlayerPos")->position();
    EXPECT_TRUE(c.OnRoad(start.x, start.z)) << "level " << l;
    iron::Transform* spawns = level->Find("Spawns");
    // Neighbouring levels may have equally many spawn points, but a later one never fewer; the two
    // ends of the range are pinned after the loop.
    EXPECT_GE(spawns->childCount(), previous);
    previous = spawns->childCount();
    for (iron::Transform* s : spawns->children()) {
      const glm::vec3 p = s->position();
      EXPECT_TRUE(c.OnRoad(p.x, p.z)) << "level " << l << " " << s->gameObject().name();
      // Distance is measured on the ground, leaving height out, with a little slack for float
      // rounding.
      EXPECT_GE(glm::length(glm::vec2(p.x - start.x, p.z - start.z)), layout->minDistance - 1e-3f);
      // A spawn point with a child has a route: the points are the children of that first child.
      // Spawn points without one are allowed.
      if (s->childCount() > 0) {
        ++routes;
        const int points = s->GetChild(0)->childCount();
        EXPECT_TRUE(points >= 2 && points <= 4) << points;
      }
    }
  }
  EXPECT_EQ(levels->transform().Find("Level 1/Spawns")->childCount(), layout->minSpawns);
  EXPECT_EQ(levels->transform().Find("Level 20/Spawns")->childCount(), layout->maxSpawns);
  // Counted over all 20 levels together, so a single level may have no route.
  EXPECT_GT(routes, 20);
}

// The still city is drawn as a few area meshes, each within its own patch of the map, and every
// building still blocks on its own (a collider per building, no renderer of its own).
TEST(CityBatchingTest, TheCityIsDrawnAsAFewAreaMeshesAndEveryBuildingStillBlocks) {
  iron::World world;
  iron::GameObject* cityObject = world.CreateObject("City");
  world.BeginLoading();
  auto* city = cityObject->AddComponent<CityGenerator>();
  world.ActivateLoaded();
  const CityLayout& c = city->layout();
  std::vector<iron::MeshRenderer*> renderers;
  cityObject->GetComponentsInChildren(renderers);
  EXPECT_LE(renderers.size(), 50u) << "a few meshes per area, not one per part";
  iron::Transform* buildings = cityObject->transform().Find("Buildings");
  ASSERT_NE(buildings, nullptr);
  for (iron::Transform* b : buildings->children()) {
    EXPECT_EQ(b->gameObject().GetComponent<iron::MeshRenderer>(), nullptr);
    EXPECT_NE(b->gameObject().GetComponent<iron::BoxCollider>(), nullptr);
  }
  // Every building's footprint lies in the box of an area mesh of buildings, and areas are small.
  const float area = city->areaBlocks * (c.params.blockSize + c.params.roadWidth);
  std::vector<iron::Bounds> areas;
  for (iron::MeshRenderer* r : renderers)
    if (r->material == "building") {
      areas.push_back(r->worldBounds());
      const glm::vec3 size = areas.back().max - areas.back().min;
      // One unit of slack on each axis, since a mesh may reach slightly past its patch.
      EXPECT_LE(size.x, area + 1) << r->gameObject().name();
      EXPECT_LE(size.z, area + 1) << r->gameObject().name();
    }
  EXPECT_GE(areas.size(), 4u);
  int triangles = 0;
  for (iron::MeshRenderer* r : renderers)
    if (r->material == "building") triangles += int(r->mesh()->triangleCount());
  // If each building adds the same number of triangles, the total divides evenly by the building
  // count. With 300 buildings of 12 triangles, 3600 leaves 0, while one building left out gives
  // 3588 and leaves 288.
  EXPECT_EQ(triangles % int(c.buildings.size()), 0) << "every building's shape, once";
  for (const Building& b : c.buildings) {
    bool inside = false;
    // The building's centre is tested on x and z only, and the edges count as inside, so a centre
    // on the border of two areas passes.
    for (const iron::Bounds& a : areas)
      inside = inside || (b.center.x >= a.min.x && b.center.x <= a.max.x && b.center.z >= a.min.z &&
                          b.center.z <= a.max.z);
    EXPECT_TRUE(inside);
  }
}

// The buildings' faces through the real renderer (GL under the offscreen driver): across a
// street-facing wall at window height the picture steps between wall and glass many times, where
// the same wall drawn plain is one even colour, and the roof is darker than the walls.
TEST(CityFacadeTest, BuildingsShowWindowsAcrossTheirWallsAndADarkerRoof) {
  iron::WindowSettings ws;
  ws.width = 320;
  ws.height = 180;
  ws.hidden = true;
  ws.vsync = false;
  ASSERT_TRUE(iron::Window::Open(ws));
  {
    // The inner scope destroys the renderer and then the world before Window::Close, while the GL
    // context they draw with still exists.
    iron::World world;
    auto renderer = iron::AttachRenderer(world);
    iron::GameObject* cityObject = world.CreateObject("City");
    world.BeginLoading();
    auto* city = cityObject->AddComponent<CityGenerator>();
    world.ActivateLoaded();
    const CityLayout& c = city->layout();
    // A tall building whose -z wall is on its block's edge, seen from the street in front.
    const Building* b = nullptr;
    for (const Building& x : c.buildings) {
      const float front = x.center.z - x.size.z / 2;
      // The wall must be higher than the rows sampled below (up to 13.5) and wide enough for 6
      // units each side of its centre; the point 2 units past the sidewalk must be road, so the
      // camera has an open view.
      if (x.size.y > 24 && x.size.x > 14 && c.OnRoad(x.center.x, front - c.params.sidewalk - 2)) {
        b = &x;
        break;
      }
    }
    ASSERT_NE(b, nullptr);
    const float front = b->center.z - b->size.z / 2;
    iron::GameObject* sun = world.CreateObject("Sun");
    // The direction points down and towards +z, so it meets both the roof and the -z wall that the
    // camera faces.
    sun->transform().SetRotation(iron::LookRotation(glm::normalize(glm::vec3(0.4f, -1.0f, 0.6f))));
    sun->AddComponent<iron::Light>();
    iron::GameObject* eye = world.CreateObject("Main Camera");
    eye->SetTag("MainCamera");
    eye->transform().SetPosition({b->center.x, 9, front - 14});
    // Looking level and square at the wall keeps a line of constant height on one pixel row, which
    // the row scan in steps relies on.
    eye->transform().LookAt({b->center.x, 9, front});
    auto* cam = eye->AddComponent<iron::Camera>();

    auto render = [&] {
      iron::Image img;
      bool done = false;
      // The capture is requested before the frame that fills it. It holds the addresses of two
      // locals, so that frame has to run before this lambda returns.
      iron::CaptureNextFrame(&img, &done);
      world.Frame(1.0f / 60.0f);
      EXPECT_TRUE(done);
      return img;
    };
    auto luma = [](glm::u8vec4 p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; };
    // Steps of brightness along rows of the wall between 5 and 14 m up (the most in any row).
    auto steps = [&](const iron::Image& img) {
      int most = 0;
      const float half = std::min(b->size.x / 2 - 1, 6.0f);
      // Several heights are tried because a row may fall between two rows of windows and show no
      // steps at all.
      for (float y = 5; y < 14; y += 0.5f) {
        const glm::vec3 l = cam->WorldToScreenPoint({b->center.x - half, y, front - 0.05f}),
                        r = cam->WorldToScreenPoint({b->center.x + half, y, front - 0.05f});
        int n = 0;
        bool dark = luma(img.At(int(l.x), int(l.y))) < 70;
        for (int x = int(l.x) + 1; x < int(r.x); ++x) {
          const bool d = luma(img.At(x, int(l.y))) < 70;
          // Adds one for each change between dark and light: light, dark, light, dark, light
          // counts 4.
          n += d != dark;
          dark = d;
        }
        most = std::max(most, n);
      }
      return most;
    };
    iron::Material* facade = iron::Materials::Get("building");
    ASSERT_TRUE(facade->facade) << "the library's building material paints facades";
    for (int i = 0; i < 3; ++i) world.Frame(1.0f / 60.0f);
    const iron::Image withFacade = render();
    iron::WritePng("city_facade.png", withFacade);
    facade->facade = false;
    const iron::Image plain = render();
    // The material is shared through the library, so the flag is put back after each plain
    // picture, or later pictures would be plain as well.
    facade->facade = true;
    // Six changes are three dark stretches with lighter wall on both sides.
    EXPECT_GE(steps(withFacade), 6) << "windows along the wall (city_facade.png)";
    EXPECT_EQ(steps(plain), 0) << "the plain wall is even";

    // From above: the roof is darker than the sunlit walls' plain paint.
    eye->transform().SetPosition({b->center.x, b->size.y + 30, b->center.z - 0.1f});
    eye->transform().LookAt({b->center.x, b->size.y, b->center.z});
    const iron::Image above = render();
    const glm::vec3 roof = cam->WorldToScreenPoint({b->center.x, b->size.y + 0.6f, b->center.z});
    facade->facade = false;
    const iron::Image plainAbove = render();
    facade->facade = true;
    // Both pictures are read at the same pixel under the same light, so only the facade flag
    // differs: if the plain paint reads 150, the roof must read below 120.
    EXPECT_LT(luma(above.At(int(roof.x), int(roof.y))), 0.8f * luma(plainAbove.At(int(roof.x), int(roof.y))))
        << "a tar roof, not the wall's paint";
  }
  iron::Window::Close();
}

}  // namespace
}  // namespace Robot
